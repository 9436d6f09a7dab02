// The Windows build's C library (MinGW-w64's) rounds by adding one half and taking the floor, so
// 0.49999999999999994 — the largest double below one half — comes out as 1 where every other
// system gives 0, and the same for the float, lround and llround forms. The program's measurements
// must round alike on both systems, so the Windows build links these bodies in their place: the
// fraction left after truncating is exact, and only it decides.
#ifdef _WIN32

#include <math.h>

extern "C" {

double round(double x) {
  const double whole = trunc(x);
  const double fraction = x - whole;
  if (fraction >= 0.5) return whole + 1.0;
  if (fraction <= -0.5) return whole - 1.0;
  return whole;
}

float roundf(float x) {
  const float whole = truncf(x);
  const float fraction = x - whole;
  if (fraction >= 0.5F) return whole + 1.0F;
  if (fraction <= -0.5F) return whole - 1.0F;
  return whole;
}

long lround(double x) {
  return static_cast<long>(round(x));
}
long long llround(double x) {
  return static_cast<long long>(round(x));
}
long lroundf(float x) {
  return static_cast<long>(roundf(x));
}
long long llroundf(float x) {
  return static_cast<long long>(roundf(x));
}

}  // extern "C"

#endif
