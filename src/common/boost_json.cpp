// Boost.JSON built into the program, for platforms without a Boost.JSON library to link.
#include <boost/json/src.hpp>
