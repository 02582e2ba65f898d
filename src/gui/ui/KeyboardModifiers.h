#pragma once

namespace kelvara {

// Which modifier keys the event being handled carries, for telling a Shift-,
// Option- or Command-click (or drop, or menu action) from a plain one.
//
// They read QGuiApplication::keyboardModifiers(): the state of the modifier
// keys as of the last input event the application took from the window
// system. Option is the Alt key and Command the Control key. Without a
// QGuiApplication every query answers false.
//
// Main thread only: call them from the code that handles the click or drop.
bool mxIsShiftKeyDown();
bool mxIsOptionKeyDown();
bool mxIsCommandKeyDown();

} // namespace kelvara
