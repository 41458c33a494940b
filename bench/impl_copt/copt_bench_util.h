// copt_bench_util.h: what the float backend benchmarks share: a net in owner storage with the
// float backends registered on a given thread count, and seeded floats in [-1, 1).
#ifndef KAZ_BENCH_IMPL_COPT_COPT_BENCH_UTIL_H
#define KAZ_BENCH_IMPL_COPT_COPT_BENCH_UTIL_H

#include <stdint.h>

#include <random>
#include <type_traits>
#include <vector>

#include "znrt/libznrt.h"

namespace coptbench {

struct Net {
  std::aligned_storage<sizeof(znrt_net), alignof(znrt_net)>::type storage;
  znrt_net* net = reinterpret_cast<znrt_net*>(&storage);
  explicit Net(int threads) {
    create_net(net);
    impl_init(
        net, [](znrt_net*) { return 0; }, [](znrt_net*, int32_t) { return 0; }, [] {}, "copt|COPT",
        threads, nullptr, 0);
  }
  ~Net() {
    impl_uninit(net);
    destroy_net(net);
  }
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;
};

inline std::vector<float> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& f : v) f = d(rng);
  return v;
}

}  // namespace coptbench

#endif
