#include "icon/picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessarindle::tools {
namespace {

// Geometry in units of the picture's side, origin at the top left.
constexpr double kCornerRadius = 0.19;
constexpr double kCentreY = 0.5;
constexpr double kGap = 0.016;  // blue cut along each half-disc's flat side

struct HalfDisc {
  double flat_x;  // the flat side, on the left
  double radius;
};

// Radii grow towards the last half-disc, 1/3 of the side (two thirds of the
// side tall); each flat side stands a fixed share of the previous radius to
// the right of the previous one, so the mark spans 1/6 to 5/6 of the side.
constexpr std::array<double, 5> kRadii = {0.28 / 3, 0.42 / 3, 0.59 / 3, 0.78 / 3, 1.0 / 3};

constexpr std::array<HalfDisc, 5> mark() {
  double left_radii = 0;
  for (std::size_t i = 0; i + 1 < kRadii.size(); ++i) left_radii += kRadii[i];
  const double share = (5.0 / 6 - kRadii.back() - 1.0 / 6) / left_radii;
  std::array<HalfDisc, 5> discs{};
  double flat_x = 1.0 / 6;
  for (std::size_t i = 0; i < kRadii.size(); ++i) {
    discs[i] = {flat_x, kRadii[i]};
    flat_x += share * kRadii[i];
  }
  return discs;
}

constexpr auto kMark = mark();

constexpr std::array<double, 3> kBlue = {32, 114, 230};
constexpr std::array<double, 3> kWhite = {255, 255, 255};

constexpr int kSamples = 8;  // per axis and pixel

bool in_rounded_square(double x, double y) {
  const double inner = 0.5 - kCornerRadius;
  const double dx = std::max(std::abs(x - 0.5) - inner, 0.0);
  const double dy = std::max(std::abs(y - 0.5) - inner, 0.0);
  return dx * dx + dy * dy <= kCornerRadius * kCornerRadius;
}

bool in_half_disc(double x, double y, double flat_x, double radius) {
  const double dx = x - flat_x;
  const double dy = y - kCentreY;
  return dx >= 0 && dx * dx + dy * dy <= radius * radius;
}

// Later half-discs lie over earlier ones, each with a thin blue cut around
// its flat side so that every one of the five stays visible.
bool is_white(double x, double y) {
  bool white = false;
  for (const auto& disc : kMark) {
    if (in_half_disc(x, y, disc.flat_x, disc.radius)) {
      white = true;
    } else if (in_half_disc(x + kGap, y, disc.flat_x, disc.radius + kGap)) {
      white = false;
    }
  }
  return white;
}

std::uint8_t channel(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

std::vector<std::uint8_t> draw_picture(unsigned size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  const double step = 1.0 / (static_cast<double>(size) * kSamples);
  for (unsigned row = 0; row < size; ++row) {
    for (unsigned column = 0; column < size; ++column) {
      std::array<double, 3> sum{};
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (column * kSamples + sx + 0.5) * step;
          const double y = (row * kSamples + sy + 0.5) * step;
          if (!in_rounded_square(x, y)) continue;
          const auto& colour = is_white(x, y) ? kWhite : kBlue;
          for (int c = 0; c < 3; ++c) sum[c] += colour[c];
          ++covered;
        }
      }
      auto* pixel = &rgba[(static_cast<std::size_t>(row) * size + column) * 4];
      if (covered > 0) {
        for (int c = 0; c < 3; ++c) pixel[c] = channel(sum[c] / covered);
      }
      pixel[3] = channel(255.0 * covered / (kSamples * kSamples));
    }
  }
  return rgba;
}

}  // namespace tessarindle::tools
