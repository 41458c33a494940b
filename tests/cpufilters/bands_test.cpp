// bands_test.cpp: the band kernels run as pool batches the way the refocus stages run them (one
// task per band, Mat header copies in the closures, futures awaited in order): on 1, 2 and 3 pool
// threads the output is byte-identical to one call over the whole plane.
#include <gtest/gtest.h>
#include <string.h>

#include <future>
#include <vector>

#include "base/kaz_thread_pool.h"
#include "cpufilters/box3x3.h"
#include "cpufilters/mat.h"
#include "cpufilters/resample2x.h"
#include "tests/cpufilters/cpufilters_fixture.h"

using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

// Band i of n over rows: [rows x i / n, rows x (i + 1) / n).
int32_t BandStart(int32_t rows, int32_t i, int32_t n) { return rows * i / n; }

// Runs body(i, n) for every band on the pool and ORs the results.
template <class Body>
int32_t RunBatch(kazBaseVer_1_1_91_kazThreadPool& pool, int32_t n, Body body) {
  pool.futures.clear();
  for (int32_t i = 0; i < n; ++i)
    pool.futures.push_back(pool.kazAddTask([=] { return body(i, n); }));
  int32_t status = 0;
  for (auto& f : pool.futures) status |= f.get();
  pool.futures.clear();
  return status;
}

}  // namespace

TEST(Bands, UpScale2BilinearOnPoolThreads) {
  const int32_t w = 61, h = 45;
  Mat src(h, w, 0), whole(2 * h, 2 * w, 0);
  FillRandom(src, 21);
  UpScale2BilinearWhole(whole.data, src.data, w, h, src.step, whole.step);
  for (int32_t threads = 1; threads <= 3; ++threads) {
    SCOPED_TRACE(threads);
    kazBaseVer_1_1_91_kazThreadPool pool(threads, 0, "cpufBands", 0);
    for (int32_t n : {threads, 2 * threads + 1}) {
      Mat out(2 * h, 2 * w, 0);
      memset(out.data, 0xEE, static_cast<size_t>(out.step) * out.rows);
      const int32_t status = RunBatch(pool, n, [src, out](int32_t i, int32_t n) {
        const int32_t r0 = BandStart(src.rows, i, n), r1 = BandStart(src.rows, i + 1, n);
        UpScale2Bilinear(out.data + 2 * static_cast<ptrdiff_t>(r0) * out.step,
                         src.data + static_cast<ptrdiff_t>(r0) * src.step, src.cols, r1 - r0,
                         src.step, out.step, i == 0, i == n - 1);
        return 0;
      });
      EXPECT_EQ(status, 0);
      EXPECT_EQ(FirstMismatch(out, whole), "") << n << " bands";
    }
  }
}

TEST(Bands, BoxFilter3x3OnPoolThreads) {
  const int32_t w = 77, h = 40;
  Mat src(h, w, 0), whole(h, w, 0);
  FillRandom(src, 22);
  BoxFilter3x3(src.data, w, h, src.step, whole.data, whole.step);
  for (int32_t threads = 1; threads <= 3; ++threads) {
    SCOPED_TRACE(threads);
    kazBaseVer_1_1_91_kazThreadPool pool(threads, 0, "cpufBands", 0);
    for (int32_t n : {threads, 3 * threads + 2}) {
      Mat out(h, w, 0);
      memset(out.data, 0xEE, static_cast<size_t>(out.step) * out.rows);
      const int32_t status = RunBatch(pool, n, [src, out](int32_t i, int32_t n) {
        return BoxFilter3x3Rows(src.data, src.cols, src.rows, src.step, out.data, out.step,
                                BandStart(src.rows, i, n), BandStart(src.rows, i + 1, n));
      });
      EXPECT_EQ(status, 0);
      EXPECT_EQ(FirstMismatch(out, whole), "") << n << " bands";
    }
  }
}

TEST(Bands, DownScalesOnPoolThreads) {
  // Output bands of the 2x and 4x averages read disjoint source rows.
  const int32_t w = 96, h = 64;
  Mat src(h, w, 0), whole2(h / 2, w / 2, 0), whole4(h / 4, w / 4, 0);
  FillRandom(src, 23);
  DownScale2Average(whole2.data, src.data, w, h, src.step, whole2.step);
  DownScale4Average(whole4.data, src.data, w, h, src.step, whole4.step);
  for (int32_t threads = 1; threads <= 3; ++threads) {
    SCOPED_TRACE(threads);
    kazBaseVer_1_1_91_kazThreadPool pool(threads, 0, "cpufBands", 0);
    Mat out2(h / 2, w / 2, 0), out4(h / 4, w / 4, 0);
    const int32_t status = RunBatch(pool, threads, [src, out2, out4](int32_t i, int32_t n) {
      const int32_t a = BandStart(out2.rows, i, n), b = BandStart(out2.rows, i + 1, n);
      DownScale2Average(out2.data + static_cast<ptrdiff_t>(a) * out2.step,
                        src.data + 2 * static_cast<ptrdiff_t>(a) * src.step, src.cols,
                        2 * (b - a), src.step, out2.step);
      const int32_t c = BandStart(out4.rows, i, n), d = BandStart(out4.rows, i + 1, n);
      DownScale4Average(out4.data + static_cast<ptrdiff_t>(c) * out4.step,
                        src.data + 4 * static_cast<ptrdiff_t>(c) * src.step, src.cols,
                        4 * (d - c), src.step, out4.step);
      return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FirstMismatch(out2, whole2), "");
    EXPECT_EQ(FirstMismatch(out4, whole4), "");
  }
}
