// The signals that would end the process for what is only a failed write,
// and those that end it from outside while a new file is being written.
#pragma once

#include <cstddef>
#include <string>

// Ignores SIGXFSZ and SIGPIPE on POSIX systems, so that a write past the
// file size limit fails with EFBIG and a write to a closed pipe with EPIPE,
// each an ordinary write failure the run reports, instead of killing the
// process without a word. Windows has neither signal: nothing to do.
void ignore_write_signals();

// Makes SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl-C, Ctrl-Break and the
// closing of the console) first remove the file named by remove_on_end,
// then end the process as they would have; a signal that the process was
// started ignoring stays ignored.
void handle_end_signals();

// How many files a signal ending the process can remove: one per slot, so
// that a document and the schema beside it, written at the same time, are
// both removed.
inline constexpr std::size_t end_removal_slots = 2;

// Names the file in `slot` (below end_removal_slots) that a signal ending
// the process removes, until forget_on_end of that slot: a name too long to
// keep is not removed.
void remove_on_end(std::size_t slot, const std::string& name);

// Stops removing the file named in `slot` by remove_on_end.
void forget_on_end(std::size_t slot);

// Holds back the signals and events that handle_end_signals handles until
// release_end_signals, so that a step which must not stop halfway (copying
// a whole document over an older one) ends before the process does; a
// signal that arrived meanwhile then ends the process as it would have.
void hold_end_signals();

// Lets the signals held back by hold_end_signals through: one that arrived
// meanwhile ends the process now. Nothing to do when none are held.
void release_end_signals();

// Keeps a console event (Windows) from ending the process until
// allow_end_after_marking, over the moment between making a file and
// marking it to be removed with its last handle, which an end in between
// would leave behind; the event waits a second at most. Not to be nested.
// POSIX systems: nothing to do.
void hold_end_while_marking();

// Lets a console event end the process again after hold_end_while_marking.
void allow_end_after_marking();
