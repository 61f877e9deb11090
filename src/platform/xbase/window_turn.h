#pragma once

// The share's link taken in turns between the window and background work.
//
// On a share every read waits its turn on the one link to the server: a
// read of a few hundred bytes the window makes for its screen, sent while
// a background walk (a listing walked off the window's thread) reads a
// block of records, arrives after that block. So the window goes first:
// from its thread's first file call in an event (a paint, a key, a look),
// until that thread is back at its events, it is the window's turn, and a
// background thread starts no block read meanwhile: it waits at its next
// step, having let go what it holds for its walk (the index's lock). The
// window then waits behind at most the one read under way when its turn
// began. Only while some background thread runs does the window's thread
// take turns (one queued call back to its events per turn); otherwise a
// file call costs an atomic read.

namespace xbase::windowturn {

// Marks the calling thread's file work as background for its lifetime.
class Background {
 public:
  Background();
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
};

// Whether the calling thread does background work.
bool inBackground();

// Holds the window's turn for its lifetime, whatever its thread reads (a
// measurement that must see the window's own calls alone). On the
// window's thread.
class Held {
 public:
  Held();
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// Told by the file layer at every call of the calling thread.
void fileCall();

// On the window's thread, about to start background work: its turn
// begins now, as at its file calls while background work runs.
void claim();

// Whether it is the window's turn.
bool windowsTurn();

// On a background thread holding nothing another thread may wait for:
// waits while it is the window's turn. Returns at once on any other
// thread, and as soon as the thread is asked to stop (see wakeWaiting).
void giveWay();

// Wakes background threads waiting in giveWay, for those asked to stop
// (QThread::requestInterruption) to go on to their stop.
void wakeWaiting();

// Background threads waiting in giveWay now (for tests).
int waiting();

}  // namespace xbase::windowturn
