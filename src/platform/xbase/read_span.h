#pragma once

// One user action's reads of the indexes under one shared lock each.
//
// While a ReadSpan lives on this thread, the shared index lock that a read
// or a walk gives back at its end is kept instead, up to the span's end: a
// screen built from many reads of the same few indexes then pays, for each
// index, one lock, one look at its change counter and one unlock, instead
// of those three for every read. Nobody can change an index while its
// shared lock is held, so the pages read under it stay good to the end.
// Writers elsewhere wait for the span to end: a span covers the reads of
// one action (a window's opening), never a wait for the user. A write in
// this process gives every kept lock back first. Spans nest; the outermost
// one's end gives the locks back.

namespace xbase {

class ReadSpan {
 public:
  ReadSpan();
  ~ReadSpan();
  ReadSpan(const ReadSpan&) = delete;
  ReadSpan& operator=(const ReadSpan&) = delete;

  // Whether a span is open on this thread.
  static bool open();
  // Gives back every lock kept so far (a write is coming); the span goes on.
  static void giveWay();
};

}  // namespace xbase
