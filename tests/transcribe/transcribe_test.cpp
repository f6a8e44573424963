// The recogniser on recordings with known words. A recogniser never hears
// every word right, so each case is judged by the words that carry the
// sentence and by the word error rate, which each test prints.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "decode.hpp"
#include "recognise.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;
using tolvar::speech::decodeRecording;
using tolvar::speech::ModelFiles;
using tolvar::speech::Recogniser;

namespace {

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Word error rate: word substitutions, insertions and deletions over the
// reference's word count.
double wordErrorRate(const std::string& reference, const std::string& heard) {
  const auto ref = words(reference), hyp = words(heard);
  std::vector<std::size_t> row(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return ref.empty() ? 0.0 : static_cast<double>(row[hyp.size()]) / static_cast<double>(ref.size());
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


// A WAV file encoded the way a browser's recorder uploads it (48 kHz Opus in
// WebM, Opus in Ogg, or AAC in MP4); empty when it could not be.
std::vector<std::uint8_t> encoded(const fs::path& wav, const std::string& encoder) {
  tolvar::testing::Scratch scratch{"tolvar-speech"};
  const auto out = scratch / "speech.out";
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  const std::string description = "filesrc location=\"" + wav.string() +
                                  "\" ! wavparse ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! " +
                                  encoder + " ! filesink location=\"" + out.string() + "\"";
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline || error) {
    if (error) g_error_free(error);
    return {};
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                   static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
  const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok ? readFile(out) : std::vector<std::uint8_t>{};
}

// A sentence spoken by espeak-ng into the WAV file at `wav`; false when it
// could not be. `environment` is put before the command ("NAME=value ...").
//
// The voice's breath is the C library's random numbers, never seeded, so a
// sentence is the same samples every time, unless something in the process
// draws some of those numbers first. espeak-ng opens the sound server even
// when it only writes a file, and PulseAudio's client, when it has no runtime
// folder yet (a home it has never run in, or its folder in /tmp was
// removed), names a new /tmp/pulse-... with twelve of them and draws twelve
// more for every name already taken: the voice then depends on how many such
// folders /tmp holds and on other programs making theirs at the same moment,
// as on a busy test run. Pointed at a server that is not there, with a
// runtime folder of its own, the client draws none.
bool speak(const std::string& sentence, const fs::path& wav, const std::string& environment = "") {
  tolvar::testing::Scratch sound{"tolvar-speech-sound"};
  const std::string command = environment + " PULSE_RUNTIME_PATH='" + (sound / "runtime").string() +
                              "' PULSE_SERVER='unix:" + (sound / "no-server").string() + "' '" + ESPEAK_NG +
                              "' -v en-us+f2 -s 130 -w '" + wav.string() + "' '" + sentence + "'";
  return std::system(command.c_str()) == 0;
}

// A sentence spoken by espeak-ng, encoded as a recorder uploads it.
std::vector<std::uint8_t> spoken(const std::string& sentence, const std::string& encoder) {
  tolvar::testing::Scratch scratch{"tolvar-speech"};
  const auto wav = scratch / "speech.wav";
  if (!speak(sentence, wav)) return {};
  return encoded(wav, encoder);
}

Recogniser& recogniser() {
  static auto loaded = Recogniser::load(ModelFiles::englishUnder(TOLVAR_SPEECH_MODEL_DIR));
  if (!loaded) {
    ADD_FAILURE() << loaded.error().text();
    std::abort();
  }
  return **loaded;
}

std::string transcribe(const std::vector<std::uint8_t>& bytes) {
  auto samples = decodeRecording(bytes);
  if (!samples) return "(not decoded: " + samples.error().text() + ")";
  auto text = recogniser().recognise(*samples);
  return text ? *text : "(not recognised: " + text.error().text() + ")";
}

void expectHeard(const std::string& reference, const std::string& heard, const std::vector<std::string>& keyWords,
                 double highestRate) {
  const double rate = wordErrorRate(reference, heard);
  std::printf("reference: %s\nheard:     %s\nword error rate: %.0f %%\n", reference.c_str(), heard.c_str(), rate * 100);
  const auto got = words(heard);
  for (const auto& key : keyWords) {
    EXPECT_NE(std::find(got.begin(), got.end(), key), got.end()) << "\"" << key << "\" missing from: " << heard;
  }
  EXPECT_LE(rate, highestRate) << heard;
}

struct Reading {
  const char* file;
  const char* reference;
  std::vector<std::string> keyWords;
};

}  // namespace

TEST(Transcribe, ReadBookPassages) {
  // People reading "Sense and Sensibility" aloud (the recogniser's own test
  // recordings), with the words that carry each sentence.
  const Reading readings[] = {
      {"sense_and_sensibility_01_austen_64kb-0870.wav",
       "and mister john dashwood had then leisure to consider how much there might be prudently in his power to do for them",
       {"leisure", "consider", "power"}},
      {"sense_and_sensibility_01_austen_64kb-0880.wav", "he was not an ill disposed young man", {"young", "man"}},
      {"sense_and_sensibility_01_austen_64kb-0890.wav",
       "unless to be rather cold hearted and rather selfish is to be ill disposed",
       {"rather", "selfish"}},
      {"sense_and_sensibility_01_austen_64kb-0920.wav",
       "had he married a more amiable woman he might have been made still more respectable than he was",
       {"married", "woman", "respectable"}},
      {"sense_and_sensibility_01_austen_64kb-0930.wav", "he might even have been made amiable himself", {"might", "made"}},
  };
  for (const auto& reading : readings) {
    SCOPED_TRACE(reading.file);
    const auto heard = transcribe(readFile(fs::path(TOLVAR_SPEECH_TEST_DATA) / "librivox" / reading.file));
    expectHeard(reading.reference, heard, reading.keyWords, 0.6);
  }
}

TEST(Transcribe, SpokenSentencesInEveryUploadFormat) {
  // A synthetic voice is harder to follow than a person's, and the AAC
  // encoder at hand (voaacenc) smears it further; each format is judged by
  // its mean word error rate over the sentences.
  struct Case {
    const char* format;
    const char* encoder;
    double highestMeanRate;
  };
  const Case formats[] = {
      {"WebM/Opus", "opusenc ! webmmux", 0.6},
      {"Ogg/Opus", "opusenc ! oggmux", 0.6},
      {"M4A/AAC", "voaacenc ! mp4mux", 0.9},
  };
  const char* sentences[] = {
      "remember to call the dentist tomorrow morning",
      "buy milk and bread on the way home",
      "the meeting with the team starts at ten",
      "i need to finish the report before friday",
  };
  for (const auto& format : formats) {
    double total = 0;
    for (const auto* sentence : sentences) {
      const auto upload = spoken(sentence, format.encoder);
      ASSERT_FALSE(upload.empty()) << "could not encode \"" << sentence << "\" as " << format.format;
      const auto heard = transcribe(upload);
      const double rate = wordErrorRate(sentence, heard);
      std::printf("%s\nreference: %s\nheard:     %s\nword error rate: %.0f %%\n", format.format, sentence, heard.c_str(),
                  rate * 100);
      total += rate;
    }
    const double mean = total / std::size(sentences);
    std::printf("%s: mean word error rate %.0f %%\n", format.format, mean * 100);
    EXPECT_LE(mean, format.highestMeanRate) << format.format;
  }
}

TEST(Transcribe, SpokenSentencesAreTheSameSamplesEveryTime) {
  // The sentences above are only a fair measure if the same sentence is the
  // same recording on every run. A home folder espeak-ng has never run in is
  // the case that once changed them: run with a home of its own each time,
  // and once with the caller's, the voice must give the same bytes.
  tolvar::testing::Scratch scratch{"tolvar-speech"};
  const std::string sentence = "remember to call the dentist tomorrow morning";
  std::vector<std::vector<std::uint8_t>> made;
  for (const char* home : {"first-home", "second-home", ""}) {
    SCOPED_TRACE(*home ? home : "the caller's home");
    const auto wav = scratch / (std::string(*home ? home : "caller") + ".wav");
    std::string environment;
    if (*home) {
      fs::create_directory(scratch / home);
      environment = "HOME='" + (scratch / home).string() + "'";
    }
    ASSERT_TRUE(speak(sentence, wav, environment));
    made.push_back(readFile(wav));
    ASSERT_GT(made.back().size(), 44u);
  }
  for (std::size_t i = 1; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(made[i].size(), made[0].size());
    const auto same = static_cast<std::size_t>(std::mismatch(made[0].begin(), made[0].end(), made[i].begin()).first - made[0].begin());
    EXPECT_EQ(same, made[0].size()) << "the recordings differ from byte " << same << " on";
  }
}

TEST(Transcribe, SilenceGivesNoWords) {
  // Half a second of silence as a WAV file: read, nothing heard.
  std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                   1, 0, 1, 0, 0x80, 0x3e, 0, 0, 0, 0x7d, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
  const std::uint32_t dataBytes = 16000;  // 8000 samples
  for (int shift = 0; shift < 32; shift += 8) wav.push_back(static_cast<std::uint8_t>(dataBytes >> shift));
  const std::uint32_t riffBytes = static_cast<std::uint32_t>(wav.size()) - 8 + dataBytes;
  for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<std::uint8_t>(riffBytes >> (8 * i));
  wav.resize(wav.size() + dataBytes, 0);
  auto samples = decodeRecording(wav);
  ASSERT_TRUE(samples.ok()) << samples.error().text();
  EXPECT_EQ(samples->size(), 8000u);
  auto text = recogniser().recognise(*samples);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "");
}

TEST(Transcribe, DecodesEveryUploadFormatToTheSamplesRecorded) {
  // What the recogniser is given is the recording at 16 kHz: as long, as
  // loud and the same waveform once lined up (an AAC encoder's start-up
  // delay shifts it by a few milliseconds), whatever the upload format.
  const fs::path reading = fs::path(TOLVAR_SPEECH_TEST_DATA) / "librivox" / "sense_and_sensibility_01_austen_64kb-0880.wav";
  // The file's own samples (16 kHz mono, 16 bits), read without GStreamer.
  const auto wav = readFile(reading);
  std::vector<std::int16_t> recorded;
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    const std::string id(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4);
    const std::size_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | std::size_t{wav[at + 7]} << 24;
    if (id == "data") {
      for (std::size_t i = at + 8; i + 1 < std::min(wav.size(), at + 8 + size); i += 2)
        recorded.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
      break;
    }
    at += 8 + size;
  }
  ASSERT_GT(recorded.size(), 16000u);
  const auto* original = &recorded;
  const auto energy = [](const std::vector<std::int16_t>& s) {
    double sum = 0;
    for (auto v : s) sum += double(v) * v;
    return sum;
  };
  struct Case {
    const char* format;
    const char* encoder;
  };
  const Case formats[] = {{"WebM/Opus", "opusenc ! webmmux"}, {"Ogg/Opus", "opusenc ! oggmux"}, {"M4A/AAC", "voaacenc ! mp4mux"}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.format);
    const auto upload = encoded(reading, format.encoder);
    ASSERT_FALSE(upload.empty());
    auto decoded = decodeRecording(upload);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    const auto& a = *original;
    const auto& b = *decoded;
    // Within 50 ms of the recording's length.
    EXPECT_NEAR(static_cast<double>(b.size()), static_cast<double>(a.size()), 800.0);
    // The best match within 100 ms either way.
    double best = -1;
    long bestLag = 0;
    for (long lag = -1600; lag <= 1600; ++lag) {
      double sum = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        const long j = static_cast<long>(i) + lag;
        if (j >= 0 && j < static_cast<long>(b.size())) sum += double(a[i]) * b[static_cast<std::size_t>(j)];
      }
      if (sum > best) best = sum, bestLag = lag;
    }
    const double correlation = best / std::sqrt(energy(a) * energy(b));
    std::printf("%s: %zu samples for %zu, lag %ld, correlation %.3f, level %.2f\n", format.format, b.size(), a.size(),
                bestLag, correlation, std::sqrt(energy(b) / energy(a)));
    EXPECT_GT(correlation, 0.9);
    EXPECT_NEAR(std::sqrt(energy(b) / energy(a)), 1.0, 0.2);
  }
}

TEST(Transcribe, RefusesWhatIsNotARecording) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
  };
  const std::string text = "this is not a recording at all, just some words in a file";
  const Case cases[] = {
      {"empty", {}, "the recording is empty"},
      {"text", {text.begin(), text.end()}, "the recording could not be read"},
      {"a cut WebM header", {0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81}, "the recording could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto samples = decodeRecording(c.bytes);
    ASSERT_FALSE(samples.ok());
    EXPECT_NE(samples.error().text().find(c.says), std::string::npos) << samples.error().text();
  }
}

TEST(Transcribe, MissingModelNamesThePackage) {
  auto loaded = Recogniser::load(ModelFiles::englishUnder("/nonexistent/model"));
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().text().find("pocketsphinx-en-us"), std::string::npos) << loaded.error().text();
}

TEST(Transcribe, ProgramAnswersOnItsStreams) {
  // The program as the service runs it: words on standard output, or a
  // reason on standard error and a non-zero exit.
  const char* program = std::getenv("TOLVAR_TRANSCRIBER");
  ASSERT_NE(program, nullptr);
  tolvar::testing::Scratch scratch{"tolvar-speech"};
  const auto notAudio = scratch / "note.webm", out = scratch / "out", err = scratch / "err";
  std::ofstream(notAudio) << "not a recording";
  struct Case {
    std::string arguments;
    int exit;
    const char* stdoutHas;
    const char* stderrHas;
  };
  const std::string reading = std::string(TOLVAR_SPEECH_TEST_DATA) + "/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";
  const Case cases[] = {
      {"< '" + reading + "'", 0, "young man", ""},
      {"'" + notAudio.string() + "'", 1, "", "tolvar-transcribe: the recording could not be read"},
      {"--model /nonexistent '" + reading + "'", 3, "", "pocketsphinx-en-us"},
      {"--loud", 2, "", "unknown option --loud"},
      // A recogniser option for measuring, also one the program sets itself.
      {"--set dither=no < '" + reading + "'", 0, "young man", ""},
      {"--set beam=1e-60 --set lw=7 < '" + reading + "'", 0, "young man", ""},
      {"--set nonsense=1 '" + reading + "'", 3, "", "the speech recogniser refused its settings (nonsense=1)"},
      {"--set beam '" + reading + "'", 2, "", "--set needs NAME=VALUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string command =
        "'" + std::string(program) + "' " + c.arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit);
    const auto said = readFile(out), complained = readFile(err);
    EXPECT_NE(std::string(said.begin(), said.end()).find(c.stdoutHas), std::string::npos);
    EXPECT_NE(std::string(complained.begin(), complained.end()).find(c.stderrHas), std::string::npos);
  }
}
