// SANE's backends start their reader thread through sanei_thread, which
// makes the thread cancellable at any instruction (asynchronous
// cancellation), and cancel it at the end of every page: the test backend
// does so inside sane_read, as the page's last bytes are read, while the
// thread may still be freeing its buffer on its way out. A cancel that
// lands inside malloc or free leaves the allocator's lock taken; the thread
// then blocks on that lock as it exits, and sane_read waits for it for ever
// (a few pages in ten thousand on a busy machine). The test programs that
// read pages through the test backend define the call themselves, so that a
// backend asking for asynchronous cancellation gets deferred cancellation:
// its reader is then cancelled at its next write to the page's pipe, or ends
// on its own. Every other caller gets the call as the C library makes it.

#include "support/sane_test_backend.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstring>

namespace {

using SetCancelType = int (*)(int, int*);

SetCancelType libraryCall() {
  static const auto call = reinterpret_cast<SetCancelType>(::dlsym(RTLD_NEXT, "pthread_setcanceltype"));
  return call;
}

// Whether `code` lies in a SANE backend (one of the libraries the dll
// backend loads from its folder "sane/").
bool inASaneBackend(const void* code) {
  Dl_info object{};
  return ::dladdr(code, &object) != 0 && object.dli_fname != nullptr &&
         std::strstr(object.dli_fname, "/sane/libsane-") != nullptr;
}

}  // namespace

extern "C" int pthread_setcanceltype(int type, int* old) {
  if (type == PTHREAD_CANCEL_ASYNCHRONOUS && inASaneBackend(__builtin_return_address(0)))
    type = PTHREAD_CANCEL_DEFERRED;
  return libraryCall()(type, old);
}

namespace testsupport {

// The backend's reference binds to the first definition in the program's
// scope: this one only while the program exports it (see the test support's
// link options).
bool SaneTestBackend::readerCancelledSafely() {
  return ::dlsym(RTLD_DEFAULT, "pthread_setcanceltype") == reinterpret_cast<void*>(&::pthread_setcanceltype);
}

}  // namespace testsupport
