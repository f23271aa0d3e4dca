#pragma once

class QDialog;
class QWidget;

namespace opsdesk {

// Moves `window` to the centre of `parent` (of the screen without one), rounding the offsets
// down and never to a negative position. Its size is not changed.
void center_window(QWidget* window, QWidget* parent = nullptr);

// Shows `dialog` as the application-modal dialog of `parent`: transient for it, centred over
// it, briefly topmost, with the keyboard focus forced onto `focus`. The dialog comes back in
// front whenever the parent is mapped again and 50 ms after the dialog loses the focus.
void activate_modal(QDialog* dialog, QWidget* parent, QWidget* focus);

// Ends the dialog's modality and destroys it; its restore triggers stop at once.
void close_modal(QDialog* dialog);

}  // namespace opsdesk
