// lumaveil_outline.cpp: the face-outline worker of kazLumaveilGetDepth: the outline store of the
// handle, the worker thread that creates the outline engine, detects at most five faces, copies
// the outlines into the store and releases the engine, its join, and the thread and lock classes.
#include "src/lumaveil_outline.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <new>

#include "platform/system.h"

// ---------------------------------------------------------------------------------------------
// Thread and lock classes.

JoiningThread::JoiningThread(void* (*entry)(void*), void* arg) {
  started_ = !kazPlatformThreadStartShouldFail() &&
             pthread_create(&thread_, nullptr, entry, arg) == 0;
}

JoiningThread::~JoiningThread() {
  if (started_) pthread_join(thread_, nullptr);
}

RecursiveMutexCond::RecursiveMutexCond() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
  pthread_cond_init(&cond_, nullptr);
}

RecursiveMutexCond::~RecursiveMutexCond() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

int RecursiveMutexCond::lock() { return pthread_mutex_lock(&mutex_); }
int RecursiveMutexCond::unlock() { return pthread_mutex_unlock(&mutex_); }
int RecursiveMutexCond::signal() { return pthread_cond_signal(&cond_); }

timespec RecursiveMutexCond::Deadline(timespec now, uint64_t milliseconds) {
  constexpr int64_t kBillion = 1000000000;
  const uint64_t nsec = uint64_t(now.tv_nsec) + (milliseconds % 1000) * 1000000;
  timespec d;
  d.tv_sec = now.tv_sec + time_t(milliseconds / 1000) + time_t(nsec / kBillion);
  d.tv_nsec = long(nsec % kBillion);
  return d;
}

int RecursiveMutexCond::wait(uint64_t milliseconds) {
  if (milliseconds == 0) return pthread_cond_wait(&cond_, &mutex_);
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const timespec deadline = Deadline(now, milliseconds);
  return pthread_cond_timedwait(&cond_, &mutex_, &deadline);
}

ScopedMutexLock::ScopedMutexLock(RecursiveMutexCond* m) : m_(m) {
  if (m_ != nullptr) m_->lock();
}

ScopedMutexLock::~ScopedMutexLock() { release(); }

void ScopedMutexLock::release() {
  if (m_ != nullptr) m_->unlock();
  m_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The store.

void ReleaseOutlineState(LumaveilHandle* handle) {
  if (handle == nullptr) return;
  if (handle->outlineThread != nullptr) {
    delete handle->outlineThread;  // joins the worker
    handle->outlineThread = nullptr;
  }
  if (handle->outlineStore != nullptr) {
    FaceOutline& first = handle->outlineStore->records[0];
    free(first.points);
    free(first.attributes);
    free(first.pose);
    first.points = nullptr;
    first.attributes = nullptr;
    first.pose = nullptr;
    free(handle->outlineStore);
    handle->outlineStore = nullptr;
  }
}

namespace {

void* Zeroed(size_t bytes) { return calloc(1, bytes); }

// Copies n values of one face into its slice, or zeroes the slice.
template <class T>
void CopySlice(T* slice, int32_t per, const T* src, int32_t count, bool found) {
  const int32_t n = found && src != nullptr ? std::min(std::max(count, 0), per) : 0;
  if (n > 0) memcpy(slice, src, sizeof(T) * size_t(n));
  if (n < per) memset(slice + n, 0, sizeof(T) * size_t(per - n));
}

// The outlines of faces 0 .. n - 1 into the store (step 7 of the worker).
void CopyOutlines(OutlineStore* store, FaceOutline* const out[KAZFO_MAX_FACES], int32_t n) {
  int32_t p = 0, a = 0, q = 0;
  for (int32_t i = 0; i < n; ++i) {
    const FaceOutline* o = out[i];
    if (o == nullptr || o->status != 0) continue;
    p = std::max(p, o->iOutlinesNum);
    a = std::max(a, o->attributeCount);
    q = std::max(q, o->poseCount);
  }
  // Five faces of larger counts would not fit the store's arrays.
  p = std::min<int32_t>(p, kOutlineFacePoints);
  a = std::min<int32_t>(a, kOutlineFaceAttributes);
  q = std::min<int32_t>(q, kOutlineFacePose);
  FaceOutline& first = store->records[0];
  first.iOutlinesNum = p;
  first.attributeCount = a;
  first.poseCount = q;
  for (int32_t i = 0; i < n; ++i) {
    const FaceOutline* o = out[i];
    const bool found = o != nullptr && o->status == 0;
    CopySlice(first.points + 2 * size_t(i) * p, 2 * p, found ? o->points : nullptr,
              found ? 2 * o->iOutlinesNum : 0, found);
    CopySlice(first.attributes + size_t(i) * a, a, found ? o->attributes : nullptr,
              found ? o->attributeCount : 0, found);
    CopySlice(first.pose + size_t(i) * q, q, found ? o->pose : nullptr, found ? o->poseCount : 0,
              found);
  }
}

}  // namespace

int32_t OutlineWorker(LumaveilHandle* handle) {
  const LumaveilClock start = LumaveilNow();
  int32_t result = 0;
  const FaceList* faces = handle->outlineFaces;
  if (faces != nullptr && faces->count >= 1) {
    const int32_t n = std::min(faces->count, int32_t(KAZFO_MAX_FACES));
    OutlineInitParams params = {0, 0, 3, 0, 0, 1};
    handle->outlineEngine = kazfoInit(&params);
    if (handle->outlineEngine == nullptr) {
      LumaveilLogError("failed to load outline engine");
    } else {
      // The engine sees at most five faces; the host's list is left as it is.
      FaceList five = *faces;
      five.count = n;
      FaceOutline* out[KAZFO_MAX_FACES] = {};
      result = kazfoDetectOutline(handle->outlineEngine, handle->outlineImage, &five, out);
      if (result != 0)
        LumaveilLogError("Fail to kazfoDetectOutline(), errorcode = %d \n", result);
      else if (handle->outlineStore != nullptr)
        CopyOutlines(handle->outlineStore, out, n);
      kazfoUninit(&handle->outlineEngine);
    }
  }
  LumaveilLogDebug("[KELO_PERFORMENCE capture] outline process cost time:%lld ms",
                   LumaveilElapsedMs(start, LumaveilNow()));
  return result;
}

void* OutlineThreadMain(void* arg) {
  if (arg == nullptr) return nullptr;
  prctl(PR_SET_NAME, "boken_portraitlight_outline", 0, 0, 0);
  OutlineWorker(static_cast<LumaveilHandle*>(arg));
  return nullptr;
}

void StartOutlineWorker(LumaveilHandle* handle, KAZ_IMAGE* in, FaceList* faces) {
  if (handle->outlineStore != nullptr || handle->outlineThread != nullptr)
    ReleaseOutlineState(handle);
  int line = 215;
  auto* store = static_cast<OutlineStore*>(Zeroed(sizeof(OutlineStore)));
  handle->outlineStore = store;
  if (store != nullptr) {
    FaceOutline& first = store->records[0];
    line = 223;
    first.points = static_cast<int32_t*>(Zeroed(sizeof(int32_t) * kOutlineStorePoints));
    if (first.points != nullptr) {
      line = 231;
      first.attributes = static_cast<int32_t*>(Zeroed(sizeof(int32_t) * kOutlineStoreAttributes));
    }
    if (first.attributes != nullptr) {
      line = 239;
      first.pose = static_cast<float*>(Zeroed(sizeof(float) * kOutlineStorePose));
    }
    if (first.pose != nullptr) line = 0;
  }
  if (line != 0) {
    LumaveilLogError("%s(%d): out of memory", LUMAVEIL_SOURCE, line);
    ReleaseOutlineState(handle);
    return;
  }
  handle->outlineImage = in;
  handle->outlineFaces = faces;
  auto* thread = new (std::nothrow) JoiningThread(OutlineThreadMain, handle);
  if (thread != nullptr && thread->started()) {
    handle->outlineThread = thread;
    return;
  }
  // No second thread: the outlines are made here before the segmentation instead.
  delete thread;
  OutlineWorker(handle);
}

void JoinOutlineWorker(LumaveilHandle* handle) {
  if (handle->outlineThread == nullptr) return;
  delete handle->outlineThread;
  handle->outlineThread = nullptr;
}
