// Writes a UV sphere as a Wavefront OBJ file: positions, texture coordinates, normals and
// triangular faces whose corners read position/texture/normal.
//
//   sphere_gen [--positions N | --rings R --segments S] [--radius X] [--mixed SEED] out.obj
//
// The grid has (R + 1) x (S + 1) vertices, the seam and the poles duplicated so that every
// vertex has its own texture coordinate; it makes 2 x R x S triangles (the pole rows are
// degenerate, as in every UV sphere). With --positions the grid is picked so that S = 2 R and
// the vertex count is about N. Numbers are written with six decimals; --mixed writes each
// number in a form drawn from a seeded generator instead (long mantissas, exponents, signs),
// to exercise a loader's number parsing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Options {
  long long rings = 16;
  long long segments = 32;
  double radius = 1.0;
  bool mixed = false;
  std::uint64_t seed = 0;
  const char* out = nullptr;
};

// splitmix64: small, seedable and identical on every platform, so a seed names one file.
struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

// Buffered output: one fwrite per 1 MiB keeps the 200 MB bench file quick to write.
class Writer {
 public:
  explicit Writer(std::FILE* f) : file_(f) { buf_.reserve(kFlushAt + 256); }
  ~Writer() { Flush(); }
  void Put(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size())
      failed_ = true;
    buf_.clear();
  }
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  std::FILE* file_;
  std::string buf_;
  bool failed_ = false;
};

void putFixed(std::string& line, double value, int decimals) {
  char tmp[64];
  auto res = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, decimals);
  line.append(tmp, res.ptr);
}

// One number in a form picked at random: the plain six-decimal form, a long mantissa, a
// scientific form with either exponent letter, a leading plus, or a power-of-ten scaling.
void putMixed(std::string& line, double value, Random& rnd) {
  char tmp[64];
  std::to_chars_result res{};
  switch (rnd.Below(6)) {
    case 0:
      res = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, 6);
      break;
    case 1:  // more digits than a float holds: the rounding must be right
      res =
          std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, 7 + rnd.Below(10));
      break;
    case 2: {
      int exp = rnd.Below(31) - 15;
      res = std::to_chars(tmp, tmp + sizeof tmp, value * std::pow(10.0, exp),
                          std::chars_format::scientific, 1 + rnd.Below(12));
      if (rnd.Below(2) == 0) std::replace(tmp, res.ptr, 'e', 'E');
      break;
    }
    case 3:
      if (!std::signbit(value)) line.push_back('+');
      res = std::to_chars(tmp, tmp + sizeof tmp, value, std::chars_format::fixed, 6);
      break;
    case 4:  // the shortest form that reads back as this double
      res = std::to_chars(tmp, tmp + sizeof tmp, value);
      break;
    default: {
      int exp = rnd.Below(9) - 4;
      res = std::to_chars(tmp, tmp + sizeof tmp, value * std::pow(10.0, exp),
                          std::chars_format::general, 9);
      break;
    }
  }
  line.append(tmp, res.ptr);
}

void putIndex(std::string& line, long long index) {
  char tmp[24];
  auto res = std::to_chars(tmp, tmp + sizeof tmp, index);
  line.append(tmp, res.ptr);
}

bool parseCount(const char* text, long long& out) {
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v < 1) return false;
  out = v;
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: sphere_gen [--positions N | --rings R --segments S] [--radius X] "
               "[--mixed SEED] out.obj\n");
  return 2;
}

int write(const Options& opt) {
  std::FILE* f = std::fopen(opt.out, "wb");
  if (f == nullptr) {
    std::perror(opt.out);
    return 1;
  }
  bool ok = true;
  {
    Writer out(f);
    Random rnd{opt.seed};
    const long long rings = opt.rings, segs = opt.segments;
    std::string line;
    auto number = [&](double v) {
      line.push_back(' ');
      if (opt.mixed)
        putMixed(line, v, rnd);
      else
        putFixed(line, v, 6);
    };
    out.Put("# UV sphere: ");
    line.clear();
    putIndex(line, rings);
    line += " rings, ";
    putIndex(line, segs);
    line += " segments\n";
    out.Put(line);
    // Three passes over the grid, one per record kind, as exporters write them.
    for (int kind = 0; kind < 3; ++kind) {
      for (long long r = 0; r <= rings; ++r) {
        const double theta = kPi * static_cast<double>(r) / static_cast<double>(rings);
        for (long long s = 0; s <= segs; ++s) {
          const double phi = 2 * kPi * static_cast<double>(s) / static_cast<double>(segs);
          const double nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta),
                       nz = std::sin(theta) * std::sin(phi);
          line.clear();
          if (kind == 0) {
            line += "v";
            number(nx * opt.radius);
            number(ny * opt.radius);
            number(nz * opt.radius);
          } else if (kind == 1) {
            line += "vt";
            number(static_cast<double>(s) / static_cast<double>(segs));
            number(1.0 - static_cast<double>(r) / static_cast<double>(rings));
          } else {
            line += "vn";
            number(nx);
            number(ny);
            number(nz);
          }
          line.push_back('\n');
          out.Put(line);
        }
      }
    }
    auto corner = [&](long long i) {
      line.push_back(' ');
      for (int k = 0; k < 3; ++k) {
        if (k > 0) line.push_back('/');
        putIndex(line, i + 1);
      }
    };
    for (long long r = 0; r < rings; ++r) {
      for (long long s = 0; s < segs; ++s) {
        const long long i0 = r * (segs + 1) + s, i1 = i0 + 1, i2 = i0 + segs + 1, i3 = i2 + 1;
        line.assign("f");
        corner(i0);
        corner(i2);
        corner(i1);
        line += "\nf";
        corner(i1);
        corner(i2);
        corner(i3);
        line.push_back('\n');
        out.Put(line);
      }
    }
    out.Flush();
    ok = !out.Failed();
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "sphere_gen: writing %s failed\n", opt.out);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    long long n = 0;
    if (arg == "--positions" && hasValue && parseCount(argv[i + 1], n)) {
      // (R + 1)(2R + 1) = n, solved for R.
      const double r = (-3.0 + std::sqrt(1.0 + 8.0 * static_cast<double>(n))) / 4.0;
      opt.rings = std::max(2LL, std::llround(r));
      opt.segments = 2 * opt.rings;
      ++i;
    } else if (arg == "--rings" && hasValue && parseCount(argv[i + 1], n)) {
      opt.rings = std::max(2LL, n);
      ++i;
    } else if (arg == "--segments" && hasValue && parseCount(argv[i + 1], n)) {
      opt.segments = std::max(3LL, n);
      ++i;
    } else if (arg == "--radius" && hasValue) {
      opt.radius = std::strtod(argv[++i], nullptr);
    } else if (arg == "--mixed" && hasValue && parseCount(argv[i + 1], n)) {
      opt.mixed = true;
      opt.seed = static_cast<std::uint64_t>(n);
      ++i;
    } else if (!arg.empty() && arg[0] != '-' && opt.out == nullptr) {
      opt.out = argv[i];
    } else {
      return usage();
    }
  }
  if (opt.out == nullptr) return usage();
  return write(opt);
}
