// Commits, on request, one fault that only a sanitizer notices: the sanitizer leg's proof that
// its build is sanitized (expect_reports.sh). An unsanitized build runs through each one
// silently, which is the point.
#include <climits>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s heap-overflow|use-after-free|signed-overflow\n", argv[0]);
    return 2;
  }
  const std::string_view fault = argv[1];
  // volatile keeps the faults out of the optimiser's sight.
  volatile int past_the_end = 4;
  if (fault == "heap-overflow") {
    int* four = new int[4]{};
    four[past_the_end] = 1;
    const int read_back = four[past_the_end];
    delete[] four;
    return read_back == 1 ? 0 : 1;
  }
  if (fault == "use-after-free") {
    int* seven = new int(7);
    delete seven;
    // The read after the free is the point: g++ 12 and later see it coming, and g++ 14 also
    // takes the freed int for one never set.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    const int read_back = *seven;
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
    return read_back == 7 ? 0 : 1;
  }
  if (fault == "signed-overflow") {
    volatile int largest = INT_MAX;
    std::printf("%d\n", largest + past_the_end);
    return 0;
  }
  std::fprintf(stderr, "unknown fault '%s'\n", argv[1]);
  return 2;
}
