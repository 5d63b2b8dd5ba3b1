#pragma once
// A call queued from any thread to the thread of a QObject (Qt::QueuedConnection): how the station's run
// hands its events to the window's thread.
//
// Qt's queue orders the two threads with locks and reference counts inside Qt, which a ThreadSanitizer build
// cannot see (Qt is not built with it). There the call tells it of both edges itself: what the queuing thread
// wrote before (the call's own captures too) comes before the call runs, and the run comes before the call is
// destroyed, which Qt leaves to whichever of the two threads lets it go last. Otherwise it is
// QMetaObject::invokeMethod alone.

#include <QMetaObject>
#include <QObject>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace ui {

namespace detail {

template <class F>
struct TQueuedCall {
    F Call;
    // Made last, so that every other member is written before its release and destroyed after its acquire.
    struct TSync {
        TSync() = default;
        // Qt moves the call into its queue: the copy that runs is the last one made.
        TSync(TSync&&) noexcept { Release(); }
        TSync(const TSync&) = delete;
        TSync& operator=(const TSync&) = delete;
        TSync& operator=(TSync&&) = delete;
        ~TSync() { Acquire(); }
        void Release() {
#if defined(__SANITIZE_THREAD__)
            __tsan_release(this);
#endif
        }
        void Acquire() {
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(this);
#endif
        }
    } Sync;
    void operator()() {
        Sync.Acquire();
        Call();
        Sync.Release();
    }
};

} // namespace detail

// Runs `call` on `receiver`'s thread once its event loop gets there; dropped unrun if `receiver` goes first.
template <class F>
void QueueCall(QObject* receiver, F call) {
    QMetaObject::invokeMethod(receiver, detail::TQueuedCall<F>{std::move(call), {}}, Qt::QueuedConnection);
}

} // namespace ui
