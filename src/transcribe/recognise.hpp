#pragma once
// English speech recognition with the CMU Sphinx recogniser and its US
// English model, on 16 kHz mono samples.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fw/result.hpp"

struct ps_decoder_s;

namespace tolvar::speech {

// Where the model lives: the acoustic model folder, the language model and
// the pronunciation dictionary.
struct ModelFiles {
  std::filesystem::path acoustic;
  std::filesystem::path languageModel;
  std::filesystem::path dictionary;

  // The US English model as Debian installs it, under `root`
  // (by default the recogniser's own model folder).
  static ModelFiles englishUnder(const std::filesystem::path& root);
};

class Recogniser {
 public:
  // One of the recogniser's own options ("beam", "1e-60") over the
  // program's choice, for measuring other settings.
  using Setting = std::pair<std::string, std::string>;

  // Loads the model; the error says which file is missing or unreadable, or
  // which setting was refused.
  static fw::Result<std::unique_ptr<Recogniser>> load(const ModelFiles& files, const std::vector<Setting>& settings = {});
  ~Recogniser();
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;

  // The words heard in one utterance, lower case, separated by single
  // spaces; empty when nothing was recognised.
  fw::Result<std::string> recognise(std::span<const std::int16_t> samples);

 private:
  explicit Recogniser(ps_decoder_s* decoder) : decoder_(decoder) {}
  ps_decoder_s* decoder_;
};

}  // namespace tolvar::speech
