/*
 * Decodes an audio recording held in memory into 16 kHz mono signed 16-bit samples with a
 * GStreamer pipeline. The caller's bytes reach appsrc through needData and seekData, decodebin and
 * the converters reshape the sound, and newSample appends each output buffer to the Shared vector
 * under its mutex. decodeRecording polls the bus until end of stream, an error or the tooLong
 * flag, and Stopper sets the pipeline to NULL on every exit before Shared and the input go away.
 */
#include "decode.hpp"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

namespace tolvar::speech {

namespace {

// Owns one reference to a GStreamer object.
template <class T>
class GstRef {
 public:
  // Adopts a reference the caller already holds and adds none; copying is deleted so the one unref
  // happens exactly once.
  explicit GstRef(T* object = nullptr) : object_(object) {}
  ~GstRef() {
    if (object_) gst_object_unref(object_);
  }
  GstRef(const GstRef&) = delete;
  GstRef& operator=(const GstRef&) = delete;
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

// Owns one reference to a message, sample or other mini object.
template <class T>
class MiniRef {
 public:
  explicit MiniRef(T* object = nullptr) : object_(object) {}
  ~MiniRef() {
    if (object_) gst_mini_object_unref(GST_MINI_OBJECT_CAST(object_));
  }
  MiniRef(const MiniRef&) = delete;
  MiniRef& operator=(const MiniRef&) = delete;
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

// Holds a GError until it goes out of scope.
struct ErrorHolder {
  GError* error = nullptr;
  gchar* debug = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
    g_free(debug);
  }
};

// Stops the pipeline whatever way decoding ends.
struct Stopper {
  GstElement* pipeline;
  ~Stopper() { gst_element_set_state(pipeline, GST_STATE_NULL); }
};

// What the streaming threads share with the caller.
struct Shared {
  // Borrowed view of the caller's bytes; needData's buffers point straight into it, so it must
  // outlive the running pipeline.
  std::span<const std::uint8_t> input;
  std::mutex lock;
  std::uint64_t offset = 0;  // next byte the source hands on
  std::vector<std::int16_t> samples;
  // Atomic because newSample sets it on a streaming thread while the polling loop reads it without
  // taking the lock.
  std::atomic<bool> tooLong = false;
};

constexpr std::size_t kLongestSamples = kLongestSeconds * kSampleRate;
// Used when appsrc asks for data with a length of 0.
constexpr guint kChunk = 64 * 1024;

void needData(GstAppSrc* src, guint length, gpointer data) {
  auto* shared = static_cast<Shared*>(data);
  std::lock_guard guard(shared->lock);
  if (shared->offset >= shared->input.size()) {
    gst_app_src_end_of_stream(src);
    return;
  }
  // Example: length 0 and 100000 input bytes at offset 65536 give min(65536, 34464) = 34464, the
  // last chunk; the next call sees offset >= size and ends the stream.
  const std::size_t count = std::min<std::size_t>(length ? length : kChunk, shared->input.size() - shared->offset);
  // The bytes outlive the pipeline: the buffer only points at them.
  auto* start = const_cast<std::uint8_t*>(shared->input.data() + shared->offset);
  // No free function is given, so GStreamer never releases the memory; the read-only flag keeps
  // elements from writing into the caller's bytes.
  GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, start, count, 0, count, nullptr, nullptr);
  GST_BUFFER_OFFSET(buffer) = shared->offset;
  shared->offset += count;
  gst_app_src_push_buffer(src, buffer);  // takes the buffer
}

gboolean seekData(GstAppSrc*, guint64 offset, gpointer data) {
  auto* shared = static_cast<Shared*>(data);
  std::lock_guard guard(shared->lock);
  // Seeking to exactly the size is allowed; the next needData then signals end of stream.
  if (offset > shared->input.size()) return FALSE;
  shared->offset = offset;
  return TRUE;
}

GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
  auto* shared = static_cast<Shared*>(data);
  MiniRef<GstSample> sample(gst_app_sink_pull_sample(sink));
  // A missing sample ends the stream rather than leaving the sink waiting.
  if (!sample) return GST_FLOW_EOS;
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  GstMapInfo map;
  if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
  const auto* first = reinterpret_cast<const std::int16_t*>(map.data);
  // Bytes over 2, so an odd trailing byte is dropped; 3200 bytes give 1600 samples, 0.1 s at 16
  // kHz.
  const std::size_t count = map.size / sizeof(std::int16_t);
  bool over = false;
  {
    std::lock_guard guard(shared->lock);
    // All or nothing: a buffer that would cross the cap is not appended at all.
    if (shared->samples.size() + count > kLongestSamples) over = true;
    else shared->samples.insert(shared->samples.end(), first, first + count);
  }
  gst_buffer_unmap(buffer, &map);
  if (over) {
    // Set after the unmap; the polling loop sees it within its next 100 ms wait.
    shared->tooLong = true;
    return GST_FLOW_EOS;
  }
  return GST_FLOW_OK;
}

fw::Unexpected<fw::Error> failure(std::string text) { return fw::unexpected(fw::Error{std::move(text)}); }

}  // namespace

fw::Result<std::vector<std::int16_t>> decodeRecording(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return failure("the recording is empty");
  {
    // Scoped so the init error is freed before the pipeline is built.
    ErrorHolder init;
    if (!gst_init_check(nullptr, nullptr, &init.error)) {
      return failure(std::string("GStreamer could not start: ") + (init.error ? init.error->message : "unknown error"));
    }
  }

  ErrorHolder parse;
  GstRef<GstElement> pipeline(gst_parse_launch(
      "appsrc name=src ! decodebin ! audioconvert ! audioresample ! "
      "audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved ! appsink name=sink sync=false",
      &parse.error));
  // gst_parse_launch can return a pipeline and still report a recoverable error, so either case
  // counts as failure.
  if (!pipeline || parse.error) {
    return failure(std::string("the decoder could not be set up: ") + (parse.error ? parse.error->message : "unknown error") +
                   " (are GStreamer's base and good plugins installed?)");
  }

  Shared shared;
  shared.input = bytes;
  GstRef<GstElement> src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
  GstRef<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
  // Random access, so containers that keep their index at the end (M4A) can seek to it.
  g_object_set(src.get(), "stream-type", GST_APP_STREAM_TYPE_RANDOM_ACCESS, "format", GST_FORMAT_BYTES, "size",
               static_cast<gint64>(bytes.size()), nullptr);
  GstAppSrcCallbacks sourceCallbacks{};
  sourceCallbacks.need_data = needData;
  sourceCallbacks.seek_data = seekData;
  gst_app_src_set_callbacks(GST_APP_SRC(src.get()), &sourceCallbacks, &shared, nullptr);
  GstAppSinkCallbacks sinkCallbacks{};
  sinkCallbacks.new_sample = newSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &sinkCallbacks, &shared, nullptr);

  // Declared after pipeline and before src and sink go out of scope, so it runs first on every
  // return: the pipeline goes to NULL, stopping the streaming threads, while every reference is
  // still held and shared is still alive.
  Stopper stopper{pipeline.get()};
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return failure("the decoder could not start");
  }
  GstRef<GstBus> bus(gst_element_get_bus(pipeline.get()));
  for (;;) {
    // The timeout lets tooLong be noticed even when the bus stays quiet.
    MiniRef<GstMessage> message(gst_bus_timed_pop_filtered(
        bus.get(), 100 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    if (shared.tooLong) {
      return failure("the recording is longer than " + std::to_string(kLongestSeconds / 60) + " minutes");
    }
    if (!message) continue;
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) break;
    // The filter admits only EOS and ERROR, so whatever is left here is an error.
    ErrorHolder error;
    gst_message_parse_error(message.get(), &error.error, &error.debug);
    std::string text = error.error ? error.error->message : "unknown error";
    // A stream the decoders found no sound in fails to link its output.
    if (error.debug && std::string(error.debug).find("not-linked") != std::string::npos) {
      text = "it holds no sound that can be decoded";
    }
    return failure("the recording could not be read: " + text);
  }
  // The pipeline is still playing until Stopper runs on return, so the samples are moved out under
  // the lock.
  std::lock_guard guard(shared.lock);
  return std::move(shared.samples);
}

}  // namespace tolvar::speech
