// SPDX-License-Identifier: BSD-2-Clause
// Double-precision synthesis filterbank following ISO/IEC 14496-3: IMDCT with
// the 2/N factor, sine and KBD windows, the four window sequences and
// overlap-add. Used as the accuracy reference of the fixed-point filterbank.
#ifndef AACD_TESTS_REFERENCE_FILTERBANK_H
#define AACD_TESTS_REFERENCE_FILTERBANK_H

#include <cmath>
#include <vector>

namespace reffb {

inline double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 200; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-20) break;
    }
    return sum;
}

// Rising half (n/2 values) of the sine or KBD window of length n.
inline std::vector<double> sineHalf(int n) {
    std::vector<double> w(n / 2);
    for (int i = 0; i < n / 2; ++i) w[i] = std::sin(M_PI * (i + 0.5) / n);
    return w;
}

inline std::vector<double> kbdHalf(int n, double alpha) {
    std::vector<double> k(n / 2 + 1);
    double total = 0;
    for (int j = 0; j <= n / 2; ++j) {
        const double r = (j - n / 4.0) / (n / 4.0);
        k[j] = besselI0(M_PI * alpha * std::sqrt(1.0 - r * r));
        total += k[j];
    }
    std::vector<double> w(n / 2);
    double acc = 0;
    for (int j = 0; j < n / 2; ++j) {
        acc += k[j];
        w[j] = std::sqrt(acc / total);
    }
    return w;
}

inline const std::vector<double> &longHalf(int shape) {
    static const std::vector<double> s = sineHalf(2048), k = kbdHalf(2048, 4);
    return shape ? k : s;
}
inline const std::vector<double> &shortHalf(int shape) {
    static const std::vector<double> s = sineHalf(256), k = kbdHalf(256, 6);
    return shape ? k : s;
}

// x[n] = 2/N * sum coefs[k] cos(2pi/N (n + n0)(k + 1/2)), n0 = N/4 + 1/2.
inline std::vector<double> imdct(const double *coefs, int N) {
    std::vector<double> cosTab(4 * N);
    for (int i = 0; i < 4 * N; ++i) cosTab[i] = std::cos(2.0 * M_PI * i / (4.0 * N));
    std::vector<double> x(N);
    for (int n = 0; n < N; ++n) {
        double s = 0;
        // (n + n0)(k + 1/2) * 2pi/N = (2n + N/2 + 1)(2k + 1) * 2pi/(4N).
        const long a = 2L * n + N / 2 + 1;
        for (int k = 0; k < N / 2; ++k) s += coefs[k] * cosTab[(a * (2L * k + 1)) % (4L * N)];
        x[n] = 2.0 / N * s;
    }
    return x;
}

// Windowed 2048-sample signal of one frame.
inline std::vector<double> windowedFrame(const std::vector<double> &coefs, int seq, int shape, int prevShape) {
    std::vector<double> z(2048, 0.0);
    const auto &lp = longHalf(prevShape), &lc = longHalf(shape);
    const auto &sp = shortHalf(prevShape), &sc = shortHalf(shape);
    if (seq == 2) {
        for (int w = 0; w < 8; ++w) {
            auto x = imdct(coefs.data() + 128 * w, 256);
            const auto &rise = w == 0 ? sp : sc;
            for (int n = 0; n < 128; ++n) {
                z[448 + 128 * w + n] += x[n] * rise[n];
                z[448 + 128 * w + 128 + n] += x[128 + n] * sc[127 - n];
            }
        }
        return z;
    }
    auto x = imdct(coefs.data(), 2048);
    for (int n = 0; n < 1024; ++n) {
        double w;
        if (seq == 3) w = n < 448 ? 0.0 : (n < 576 ? sp[n - 448] : 1.0);
        else w = lp[n];
        z[n] = x[n] * w;
    }
    for (int n = 1024; n < 2048; ++n) {
        double w;
        if (seq == 1) w = n < 1472 ? 1.0 : (n < 1600 ? sc[127 - (n - 1472)] : 0.0);
        else w = lc[2047 - n];
        z[n] = x[n] * w;
    }
    return z;
}

} // namespace reffb

#endif
