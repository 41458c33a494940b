// znrt_worker_pool.h: the engine's fork-join pool: kernel tasks (ZNRT::Task), workers that spin
// and then block, the pool that grows on demand, and the float backends' thread-group registry
// with its shared scratch buffer.
#ifndef KAZ_ZNRT_ZNRT_WORKER_POOL_H
#define KAZ_ZNRT_ZNRT_WORKER_POOL_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <vector>

struct znrt_net;

namespace ZNRT {

// Base of every kernel task: a task holds what its Run needs and owns nothing.
class Task {
 public:
  virtual ~Task();
  virtual void Run() = 0;
};

enum : uint32_t {
  kWorkerStartup = 0,
  kWorkerReady = 1,
  kWorkerHasWork = 2,
  kWorkerExit = 3,
};

struct Worker {
  pthread_t thread{};
  Task* task = nullptr;  // guarded by mutex
  pthread_cond_t cond;
  pthread_mutex_t mutex;
  std::atomic<uint32_t> state{kWorkerStartup};
  std::atomic<uint64_t>* pending = nullptr;  // the owning pool's counter
  bool started = false;                      // a thread that never started is never joined

  Worker();
  ~Worker();  // stops and joins the thread
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
};

class WorkerPool {
 public:
  std::vector<Worker*> workers;  // worker i receives task i of a list
  std::atomic<uint64_t> pending{0};
};

// Registry of the float backends: one pool (group 0) shared by both, and one scratch buffer.
struct thread_groups {
  std::map<int32_t, WorkerPool*> pools;
  void* scratch = nullptr;
  int32_t largest_weight_count = 0;  // raised by the float NHWC convolution dispatcher
  size_t scratch_bytes = 0;          // size of scratch as allocated
};

}  // namespace ZNRT

// Runs every task, the last on the calling thread and task i on worker i, returns when all have
// finished and deletes them (null entries skipped). Workers that cannot be started leave their
// tasks to the calling thread; a null pool runs the whole list there.
void execute_tasks(ZNRT::WorkerPool* pool, std::vector<ZNRT::Task*>& tasks);
// Grows the pool to count workers (or as many as could be started) and waits until each new one
// is ready.
void create_workers(ZNRT::WorkerPool* pool, uint64_t count);
void worker_thread_loop(ZNRT::Worker* worker);
// Destroys every worker of the pool, then the pool.
void destroy_worker_pool(ZNRT::WorkerPool* pool);

// The float backends' pool of group 0; null without the registry (an empty entry is inserted).
ZNRT::WorkerPool* group0(znrt_net* net);
// The float scratch buffer of 4 * largest weight count + 16 bytes (mem_alloc), regrown when the
// count has grown since. Null, with the net's status set to 0xF0000001, when it cannot be had.
void* group_scratch(znrt_net* net);
// Nothing for a null slot or a set slot; else a registry with an empty pool as group 0.
void create_thread_groups(ZNRT::thread_groups** slot);
void free_thread_groups(znrt_net* net);

#endif
