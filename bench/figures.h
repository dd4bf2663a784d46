#pragma once
// The figures of a benchmark's case: the times of its repetitions, their median and range, printed one
// line each, and the ratio of two cases against its target.

#include <algorithm>
#include <cstdio>
#include <vector>

struct Figures
{
    std::vector<double> ms;
    double median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double low() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double high() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// "  what   median ms  (low-high)", and the time per file when `files` is given.
inline void print(const char *what, const Figures &f, int files = 0)
{
    std::printf("  %-52s %9.1f ms  (%.1f-%.1f)", what, f.median(), f.low(), f.high());
    if (files > 0)
        std::printf("  %6.2f us per file", f.median() * 1000 / files);
    std::printf("\n");
}

inline void ratio(const Figures &a, const Figures &b, double target)
{
    std::printf("  ratio %.2f (target <= %.2f)\n", a.median() / b.median(), target);
    std::fflush(stdout);
}
