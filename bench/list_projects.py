#!/usr/bin/env python3
"""The project listing written plainly in Python with the standard library only, as the
yardstick of the program's own listing.

Reads "projects.json" and "vpn_credentials.json" of a data directory exactly as the program
does (the same checks and messages, the same trimming), sorts by the lower-cased name (stable,
code point order) and joins the accounts, with the passwords taken from a dictionary in memory
standing in for the secret store.

Usage: list_projects.py DATA_DIR RUNS
Prints the median time of one listing over RUNS runs in milliseconds, then the number of
projects listed.
"""

import json
import os
import statistics
import sys
import time

VPN_TYPES = ("aTrust", "Hillstone Secure Connect", "easy connect", "FortiClient VPN", "网页登录", "无VPN")


class StorageError(Exception):
    pass


def value_text(value):
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def load_json(path, default):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def load_projects(path):
    data = load_json(path, [])
    if not isinstance(data, list):
        raise StorageError("projects.json 格式错误，应为项目数组。")
    projects = []
    ids = set()
    for item in data:
        if not isinstance(item, dict):
            raise StorageError("projects.json 中存在无效项目。")
        project = {key: value_text(item.get(key)).strip()
                   for key in ("id", "project_name", "vpn_type", "mdm_version")}
        if not project["id"] or project["id"] in ids:
            raise StorageError("projects.json 中存在空或重复的项目ID。")
        if project["vpn_type"] not in VPN_TYPES:
            raise StorageError(f"项目 {project['project_name'] or project['id']} 的 VPN 登录方式无效。")
        ids.add(project["id"])
        projects.append(project)
    return projects


def load_credentials(path, secrets):
    data = load_json(path, {})
    if not isinstance(data, dict):
        raise StorageError("vpn_credentials.json 格式错误，应为对象。")
    credentials = {}
    for project_id, entry in data.items():
        if not isinstance(entry, dict):
            raise StorageError("vpn_credentials.json 中存在无效账号密码记录。")
        password = value_text(entry["vpn_password"]) if "vpn_password" in entry else secrets.get(project_id, "")
        credentials[project_id] = (value_text(entry.get("vpn_user")), password)
    return credentials


def list_projects(data_dir, secrets):
    projects = load_projects(os.path.join(data_dir, "projects.json"))
    credentials = load_credentials(os.path.join(data_dir, "vpn_credentials.json"), secrets)
    projects.sort(key=lambda project: project["project_name"].lower())
    listed = []
    for project in projects:
        vpn_user, vpn_password = credentials.get(project["id"], ("", ""))
        listed.append({**project, "vpn_user": vpn_user, "vpn_password": vpn_password})
    return listed


def main():
    data_dir, runs = sys.argv[1], int(sys.argv[2])
    # Every project's password stands in memory, as in the program's in-memory secret store.
    with open(os.path.join(data_dir, "projects.json"), encoding="utf-8") as file:
        secrets = {project["id"]: "password" for project in json.load(file)}
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        listed = list_projects(data_dir, secrets)
        times.append((time.perf_counter() - start) * 1000.0)
    print(f"{statistics.median(times):.3f} {len(listed)}")


if __name__ == "__main__":
    main()
