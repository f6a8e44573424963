#include "recognise.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <sstream>
#include <system_error>
#include <vector>

namespace tolvar::speech {

namespace {

// The recogniser's configuration, released when it goes out of scope.
struct ConfigHolder {
  cmd_ln_t* config = nullptr;
  ~ConfigHolder() {
    if (config) cmd_ln_free_r(config);
  }
};

fw::Result<void> readable(const std::filesystem::path& path, const char* what) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return fw::unexpected(fw::Error{std::string("the speech model's ") + what + " is missing: " + path.string() +
                                    " (install the pocketsphinx-en-us package)"});
  }
  return {};
}

}  // namespace

ModelFiles ModelFiles::englishUnder(const std::filesystem::path& root) {
  const auto dir = root / "en-us";
  return {dir / "en-us", dir / "en-us.lm.bin", dir / "cmudict-en-us.dict"};
}

fw::Result<std::unique_ptr<Recogniser>> Recogniser::load(const ModelFiles& files, const std::vector<Setting>& settings) {
  for (auto [path, what] : {std::pair{&files.acoustic, "acoustic model"},
                            std::pair{&files.languageModel, "language model"},
                            std::pair{&files.dictionary, "dictionary"}}) {
    if (auto ok = readable(*path, what); !ok) return fw::unexpected(ok.error());
  }
  // The recogniser writes a running log to standard error; the program's
  // own messages are what the caller reads there.
  err_set_logfp(nullptr);
  // Dither: half a bit of noise on every sample, so stretches of digital
  // silence (a synthetic voice's pauses, a muted or gated microphone, a
  // codec's padding) are not frames of no energy at all for the recogniser's
  // noise estimate. It made fewer words wrong on people reading and on
  // synthetic voices (scripts/measure-transcribe-wer.py, figures in
  // docs/performance.md); the fixed seed gives the same words for the same
  // recording.
  std::vector<Setting> chosen = {{"hmm", files.acoustic.string()}, {"lm", files.languageModel.string()},
                                 {"dict", files.dictionary.string()}, {"samprate", "16000"},
                                 {"dither", "yes"}, {"seed", "1"}};
  // A setting given replaces the program's own (the recogniser refuses one named twice).
  std::string asked;
  for (const auto& [name, value] : settings) {
    auto same = std::find_if(chosen.begin(), chosen.end(), [&](const Setting& s) { return s.first == name; });
    if (same != chosen.end()) same->second = value;
    else chosen.emplace_back(name, value);
    asked += (asked.empty() ? "" : ", ") + name + "=" + value;
  }
  std::vector<std::string> arguments;
  for (const auto& [name, value] : chosen) {
    arguments.push_back("-" + name);
    arguments.push_back(value);
  }
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  ConfigHolder holder;
  holder.config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
  if (!holder.config) {
    return fw::unexpected(fw::Error{"the speech recogniser refused its settings" + (asked.empty() ? "" : " (" + asked + ")")});
  }
  ps_decoder_t* decoder = ps_init(holder.config);
  if (!decoder) {
    return fw::unexpected(fw::Error{"the speech model could not be loaded from " + files.acoustic.parent_path().string()});
  }
  return std::unique_ptr<Recogniser>(new Recogniser(decoder));
}

Recogniser::~Recogniser() { ps_free(decoder_); }

fw::Result<std::string> Recogniser::recognise(std::span<const std::int16_t> samples) {
  if (ps_start_utt(decoder_) < 0) return fw::unexpected(fw::Error{"the speech recogniser could not start"});
  if (!samples.empty() && ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE) < 0) {
    ps_end_utt(decoder_);
    return fw::unexpected(fw::Error{"the speech recogniser could not read the recording"});
  }
  if (ps_end_utt(decoder_) < 0) return fw::unexpected(fw::Error{"the speech recogniser could not finish"});
  std::int32_t score = 0;
  const char* hyp = ps_get_hyp(decoder_, &score);
  // The words, with the recogniser's fillers and runs of spaces dropped.
  std::istringstream words(hyp ? hyp : "");
  std::string word, text;
  while (words >> word) {
    if (word.front() == '<' || word.front() == '[' || word == "++garbage++") continue;
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace tolvar::speech
