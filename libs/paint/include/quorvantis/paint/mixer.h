#pragma once
// The wet-paint settings of the mixer brush. Fractions, 1.0 meaning 100 %;
// stored as given, never clamped here.

namespace quorvantis::paint::mixer {

struct MixerSettings {
  float wet = 0.5f;
  float load = 0.5f;
  float mix = 0.5f;
  float flow = 1.0f;
  bool sample_all_layers = false;

  bool operator==(const MixerSettings&) const = default;
};

}  // namespace quorvantis::paint::mixer
