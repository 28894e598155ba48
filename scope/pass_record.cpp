#include "scope/pass_record.h"

namespace {

// The pass's oscillators in the order of the record, const or not as the voice is.
template <typename V>
auto stepped(V& v, int i) {
  decltype(&v.OSC1) const all[] = {&v.OSC1, &v.LFO1, &v.LFO2, &v.LFO3, &v.LFO4};
  return all[i];
}

}  // namespace

void ScopePassRecord::remember(const SettingsWatch& watch, bool drew_nothing, const Voice& voice) {
  repeatable_ = watch.steady() && drew_nothing;
  read_ = watch.first();
  for (int i = 0; i < 5; ++i) {
    const Oscillator& osc = *stepped(voice, i);
    left_[i] = {osc.out, osc.aphase, osc.aampl, osc.afreq};
  }
}

bool ScopePassRecord::stand_in(Voice& voice) const {
  if (!repeatable_ || read_voice_settings(voice) != read_) return false;
  for (int i = 0; i < 5; ++i) {
    Oscillator& osc = *stepped(voice, i);
    osc.out = left_[i].out;
    osc.aphase = left_[i].aphase;
    osc.aampl = left_[i].aampl;
    osc.afreq = left_[i].afreq;
  }
  return true;
}
