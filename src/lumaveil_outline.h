// lumaveil_outline.h: the face-outline worker of the depth call: the handle's outline store, the
// worker's start, body and join, and the small thread and lock classes of the interface.
// Read lumaveil_internal.h first.
#ifndef KAZ_SRC_LUMAVEIL_OUTLINE_H
#define KAZ_SRC_LUMAVEIL_OUTLINE_H

#include <pthread.h>
#include <stdint.h>

#include "faceoutline/kazfo.h"
#include "src/lumaveil_internal.h"

// The latest outlines of a handle: five zero-filled records of which only the first is used, as
// the descriptor of three flat arrays holding every face one after another (face i's points from
// pair i x iOutlinesNum, its attributes from i x attributeCount, its pose from i x poseCount).
struct OutlineStore {
  FaceOutline records[5];
};

enum {
  kOutlineStorePoints = 2000,      // int32 values: 1000 (x, y) pairs
  kOutlineStoreAttributes = 100,   // int32 values
  kOutlineStorePose = 50,          // floats
  // Per face at most (five faces): larger counts are cut to these.
  kOutlineFacePoints = 200,
  kOutlineFaceAttributes = 20,
  kOutlineFacePose = 10
};

// A platform thread that its destructor joins. A thread that could not be created is not joined.
class JoiningThread {
 public:
  JoiningThread(void* (*entry)(void*), void* arg);
  virtual ~JoiningThread();
  JoiningThread(const JoiningThread&) = delete;
  JoiningThread& operator=(const JoiningThread&) = delete;
  bool started() const { return started_; }

 private:
  pthread_t thread_;
  bool started_ = false;
};

// A recursive mutex with a condition variable; nothing in the library uses it.
class RecursiveMutexCond {
 public:
  RecursiveMutexCond();
  virtual ~RecursiveMutexCond();
  RecursiveMutexCond(const RecursiveMutexCond&) = delete;
  RecursiveMutexCond& operator=(const RecursiveMutexCond&) = delete;
  int lock();
  int unlock();
  // 0 waits without a time limit; else until the wall-clock deadline now + milliseconds. The
  // platform's result (ETIMEDOUT when the deadline passed).
  int wait(uint64_t milliseconds);
  int signal();
  // The deadline of a wait of milliseconds from the time (seconds, nanoseconds) now.
  static timespec Deadline(timespec now, uint64_t milliseconds);

 private:
  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
};

// Locks a RecursiveMutexCond for its scope (a null pointer locks nothing); release() unlocks once
// and forgets the pointer.
class ScopedMutexLock {
 public:
  explicit ScopedMutexLock(RecursiveMutexCond* m);
  ~ScopedMutexLock();
  ScopedMutexLock(const ScopedMutexLock&) = delete;
  ScopedMutexLock& operator=(const ScopedMutexLock&) = delete;
  void release();

 private:
  RecursiveMutexCond* m_;
};

// Makes a new zeroed store (the old one released first) and starts the worker on the picture and
// faces (null allowed). A store that cannot be made is released again and no worker starts; a
// thread that cannot be started leaves the worker to run on the calling thread.
void StartOutlineWorker(LumaveilHandle* handle, KAZ_IMAGE* in, FaceList* faces);
// Joins the worker when one is running.
void JoinOutlineWorker(LumaveilHandle* handle);
// The thread's entry: names the thread "boken_portraitlight_outline" and runs the worker.
void* OutlineThreadMain(void* handle);
// Detects the outlines of at most five faces and copies them into the store. The detection status
// (0 also when there was nothing to do).
int32_t OutlineWorker(LumaveilHandle* handle);

#endif
