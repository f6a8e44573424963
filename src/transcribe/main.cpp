// tolvar-transcribe: the words spoken in one recording, for the local
// service's transcription.
//
//   tolvar-transcribe [--model DIR] [--set NAME=VALUE]... [FILE]
//
// Reads the recording from FILE, or from standard input when FILE is "-" or
// missing; decodes it to 16 kHz mono and recognises US English in it. Prints
// the words on one line (an empty line when none were heard) and exits 0.
// Otherwise prints one line "tolvar-transcribe: <why>" on standard error and
// exits 1 when the recording cannot be read, 2 for wrong arguments, 3 when
// the speech model cannot be loaded. --set gives one of the recogniser's own
// options (pocketsphinx's name without its dash) over the program's choice,
// for measuring other settings.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "decode.hpp"
#include "recognise.hpp"

namespace {

int fail(int code, const std::string& why) {
  std::cerr << "tolvar-transcribe: " << why << '\n';
  return code;
}

bool readAll(std::istream& in, std::vector<std::uint8_t>& out) {
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path modelRoot = TOLVAR_SPEECH_MODEL_DIR;
  std::string file = "-";
  bool haveFile = false;
  std::vector<tolvar::speech::Recogniser::Setting> settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--model") {
      if (i + 1 >= argc) return fail(2, "--model needs a folder");
      modelRoot = argv[++i];
    } else if (arg == "--set") {
      const std::string setting = i + 1 < argc ? argv[++i] : "";
      const auto equals = setting.find('=');
      if (equals == std::string::npos || equals == 0) return fail(2, "--set needs NAME=VALUE");
      settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    } else if (arg == "--help" || arg == "-h") {
      std::cout << "usage: tolvar-transcribe [--model DIR] [--set NAME=VALUE]... [FILE]\n"
                   "Prints the English words spoken in the recording FILE (standard input when \"-\" or none).\n"
                   "--set NAME=VALUE gives a recogniser option (pocketsphinx's, e.g. beam=1e-60).\n";
      return 0;
    } else if (arg.size() > 1 && arg.front() == '-' && arg != "-") {
      return fail(2, "unknown option " + arg + " (usage: tolvar-transcribe [--model DIR] [--set NAME=VALUE]... [FILE])");
    } else if (haveFile) {
      return fail(2, "give one recording at most");
    } else {
      file = arg;
      haveFile = true;
    }
  }

  std::vector<std::uint8_t> bytes;
  if (file == "-") {
    if (!readAll(std::cin, bytes)) return fail(1, "could not read the recording from standard input");
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(1, "cannot open " + file);
    if (!readAll(in, bytes)) return fail(1, "could not read " + file);
  }

  // The model first: without it no recording can be transcribed.
  auto recogniser = tolvar::speech::Recogniser::load(tolvar::speech::ModelFiles::englishUnder(modelRoot), settings);
  if (!recogniser) return fail(3, recogniser.error().text());
  auto samples = tolvar::speech::decodeRecording(bytes);
  if (!samples) return fail(1, samples.error().text());
  auto text = (*recogniser)->recognise(*samples);
  if (!text) return fail(1, text.error().text());
  std::cout << *text << '\n';
  std::cout.flush();
  return std::cout ? 0 : fail(1, "could not write the words");
}
