// The video capture's writing step: the scene's recording replayed at a fixed rate into an AVI
// file through the AVI file services, one rendered frame per step.
#include "viewer/capture_video.h"

#include "core/capture_audio.h"
#include "core/log_manager.h"
#include "core/progress.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/window/choice_dialog.h"
#include "render/avi_file.h"
#include "render/renderer.h"
#include "render/renderer_loader.h"
#include "scene/scene.h"
#include "scene/scene_recording.h"
#include "viewer/capture_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qelt
{

namespace
{

constexpr double kMegabyte = 1024.0 * 1024.0;
// The writer's share of a file besides the frames, counted from the start as the AVI services
// did: 16,384 bytes.
constexpr double kStartMegabytes = 0.015625;
constexpr double kWarnMegabytes = 2020;
constexpr double kLimitMegabytes = 4040;

// Failures are shown only to an interactive user; otherwise the caller learns of them from the
// returned result alone.
void showError(bool interactive, const char* text)
{
    if (interactive)
        platform::messageBox("Error", text, platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Error);
}

// Only a Yes answer counts as consent; No or any other answer makes the caller stop.
bool askYes(const char* caption, const char* text)
{
    return platform::messageBox(caption, text, platform::MessageBoxButtons::YesNo,
                                platform::MessageBoxIcon::Warning) ==
           platform::MessageBoxAnswer::Yes;
}

// The compressors a user is offered, in this order, where FFmpeg has them.
struct cCompressorChoice
{
    // The encoder name matched against the writer's list and passed on as the compression handler,
    // while label is the text the dialog shows.
    const char* handler;
    const char* label;
};
constexpr cCompressorChoice kCompressorChoices[] = {
    {"mpeg4", "MPEG-4 Part 2 (mpeg4)"},
    {"mjpeg", "Motion JPEG (mjpeg)"},
    {"libx264", "H.264 (libx264)"},
    {"rawvideo", "Uncompressed (rawvideo)"},
};

// Asks which compressor writes the video, offering proposed; none when the user cancels.
std::optional<std::string> chooseCompressor(cAviWriter& writer, const std::string& proposed)
{
    // Only the choices whose handler appears in this list are offered, and they keep the table's
    // order, so a dialog index maps to handlers at the same position.
    const std::vector<std::string> present = writer.compressors();
    platform::cChoiceDialogRequest request;
    request.title = "Video Compression";
    request.label = "Compressor:";
    std::vector<std::string> handlers;
    for (const cCompressorChoice& choice : kCompressorChoices)
        if (std::find(present.begin(), present.end(), choice.handler) != present.end())
        {
            // The preselected row is the proposed handler's index among the offered ones, not in
            // the table. For example, with mjpeg absent and libx264 proposed, chosen becomes 1. A
            // proposed handler that is not offered leaves request.chosen unchanged.
            if (choice.handler == proposed)
                request.chosen = int(handlers.size());
            handlers.push_back(choice.handler);
            request.choices.push_back(choice.label);
        }
    const std::optional<int> chosen = platform::choiceDialog(request, nullptr);
    // A cancel, or any index outside the offered list, gives no handler, and the caller then
    // cancels the capture. When nothing is offered, every answer falls here.
    if (!chosen || *chosen < 0 || *chosen >= int(handlers.size()))
        return std::nullopt;
    return handlers[std::size_t(*chosen)];
}

// The messages of the AVI services' failures to open a file.
void logOpenFailure(uint32_t result)
{
    // Codes not listed here log nothing; the caller still fails the capture.
    switch (result)
    {
    case kAviNoHandler:
        debugf("According to the registry, the type of file specified in AVIFileOpen does not "
               "have a handler to process it.\n");
        break;
    case kAviBadFormat:
        debugf("The file couldn't be read, indicating a corrupt file or an unrecognized "
               "format.\n");
        break;
    case kAviMemory:
        debugf("The file could not be opened because of insufficient memory.\n");
        break;
    case kAviFileRead:
        debugf("A disk error occurred while reading the file.\n");
        break;
    case kAviFileOpen:
        debugf("A disk error occurred while opening the file.\n");
        break;
    default:
        break;
    }
}

void logCompressFailure(uint32_t result)
{
    switch (result)
    {
    case kAviUnsupported:
        debugf("Compression is not supported for this type of data. This error might be returned "
               "if you try to compress data that is not audio or video.\n");
        break;
    case kAviMemory:
        debugf("There is not enough memory to complete the operation.\n");
        break;
    case kAviNoCompressor:
        debugf("A suitable compressor cannot be found.\n");
        break;
    default:
        break;
    }
}

// The renderer's side of a capture: frames drawn off-screen at the size asked when it can, else
// the window's own; frames read back into one reused buffer. Ends the off-screen buffer, clears
// the scene's capturing and draws the window's frame once more on every way out.
class cVideoFrames
{
  public:
    // Only references are held, so the renderer and the scene must outlive this object.
    cVideoFrames(cRenderer& renderer, cScene& scene) : renderer_(renderer), scene_(scene) {}
    // The flags are cleared before the off-screen buffer ends so that the final render draws into
    // the window and is not captured.
    ~cVideoFrames()
    {
        scene_.capturing = false;
        renderer_.captureReadsOffScreen = false;
        if (offScreen_)
            renderer_.endOffScreen();
        scene_.render(nullptr);
        debugf("StopVideoRecording\n");
    }
    cVideoFrames(const cVideoFrames&) = delete;
    cVideoFrames& operator=(const cVideoFrames&) = delete;

    // In: the size asked; out: the size obtained and its row pitch.
    void start(bool useOffScreen, int& width, int& height, cProgress* progress)
    {
        // When off-screen begins, width, height and pitch_ come back from the renderer. When it
        // fails, the partial off-screen setup is ended and the window's own frame size is taken
        // instead, which may differ from the size asked.
        if (useOffScreen && renderer_.beginOffScreen(width, height, pitch_, progress))
            offScreen_ = true;
        else
        {
            if (useOffScreen)
                renderer_.endOffScreen();
            renderer_.frameSize(width, height, pitch_);
        }
        // Tells the renderer which buffer capture reads come from, matching the branch taken in
        // read().
        renderer_.captureReadsOffScreen = offScreen_;
        width_ = width;
        height_ = height;
        debugf("StartVideoRecording : (%d x %d) offscreen = %d\n", width, height,
               offScreen_ ? 1 : 0);
    }
    int pitch() const { return pitch_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool offScreen() const { return offScreen_; }

    // The frame drawn last, rows bottom first (the AVI services' order); null when unreadable.
    const uint8_t* read()
    {
        // The byte count is one full frame of pitch-wide rows. Resizing to the same size each call
        // keeps the allocation, so frames of a steady size allocate only once.
        const std::size_t bytes = std::size_t(pitch_) * std::size_t(height_);
        if (pitch_ <= 0 || height_ <= 0)
            return nullptr;
        pixels_.resize(bytes);
        const bool read = offScreen_ ? renderer_.readOffScreen(pixels_.data(), pitch_, true)
                                     : renderer_.readPixels(pixels_.data(), pitch_, true);
        return read ? pixels_.data() : nullptr;
    }

  private:
    cRenderer& renderer_;
    cScene& scene_;
    bool offScreen_ = false;
    int width_ = 0, height_ = 0, pitch_ = 0;
    std::vector<uint8_t> pixels_; // reused from frame to frame
};

// Megabytes free on the disk of path; none when that cannot be told (then nothing is checked).
std::optional<double> freeMegabytes(const std::string& path)
{
    // A bare file name such as "movie.avi" has an empty parent, so the current folder is checked
    // instead.
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    const std::optional<uint64_t> bytes = platform::freeDiskSpace(folder.string());
    if (!bytes)
        return std::nullopt;
    // For example, 1,073,741,824 free bytes give 1024.0.
    return double(*bytes) / kMegabyte;
}

} // namespace

// Each time is computed from the frame index and never summed step by step, so rounding does not
// accumulate. Example: first 1000, frame 7, 15 fps gives 1000 + 7000 / 15 = 1000 + 466 = 1466.
int32_t captureFrameTime(int32_t first, int64_t frame, int framesPerSecond)
{
    return static_cast<int32_t>(int64_t(first) + frame * 1000 / framesPerSecond);
}

int64_t captureFrameCount(int32_t first, int32_t last, int framesPerSecond)
{
    // An inverted range or a non-positive rate gives no frames. Example: first 1000, last 2000, 15
    // fps gives 1000 × 15 / 1000 + 1 = 16 frames, and the last of them falls at exactly 2000.
    if (last < first || framesPerSecond <= 0)
        return 0;
    return (int64_t(last) - first) * framesPerSecond / 1000 + 1;
}

eCaptureResult captureVideo(const cVideoCaptureParams& params)
{
    debugf("OK\n");
    cScene* scene = params.scene;
    if (scene == nullptr)
        return eCaptureResult::Failed;
    // Stopped before the history is read, so the snapshot list no longer changes during the
    // replay.
    scene->stopRecording();
    // Whatever happens below, the recording goes.
    struct cDiscard
    {
        cScene& scene;
        // The destructor runs on every return below, early failures and cancels included.
        ~cDiscard() { scene.discardRecording(); }
    } discard{*scene};

    const cRecordHistory* history = scene->recordHistory();
    if (history == nullptr || history->snapshots.empty())
    {
        debugf("nothing was recorded: no video\n");
        return eCaptureResult::Failed;
    }
    const int32_t first = history->snapshots.front().time;
    const int32_t last = history->snapshots.back().time;
    // Only zero is replaced by a default; negative values pass through and are rejected by the
    // range check below.
    const int fps = params.framesPerSecond != 0 ? params.framesPerSecond : 15;
    const int askedWidth = params.width != 0 ? params.width : 320;
    const int askedHeight = params.height != 0 ? params.height : 240;
    if (fps < 1 || fps > 1000 || askedWidth < 1 || askedHeight < 1)
        return eCaptureResult::Failed;
    // The total is the duration plus one, so the progress values t - first, which reach at most
    // last - first, stay below it.
    if (params.progress)
        params.progress->setTotal(float(last - first) + 1);

    cRenderer* renderer = currentRenderer();
    if (renderer == nullptr || !params.video)
    {
        debugf("Error with renderer\n");
        return eCaptureResult::Failed;
    }
    int width = askedWidth, height = askedHeight;
    int maxWidth = 0, maxHeight = 0;
    // The asked size is shrunk to the off-screen maximum with its aspect kept. Example: asked
    // 1920x1080 with a maximum of 1024x1024 gives width 1024 and height 1080 × 1024 / 1920 = 576,
    // which passes the height test. The height branch scales from the asked size, not from an
    // already shrunk width.
    const bool offScreen = renderer->GetMaxOffScreenRendering(maxWidth, maxHeight);
    if (offScreen)
    {
        if (maxWidth < width)
        {
            width = maxWidth;
            height = askedHeight * maxWidth / askedWidth;
        }
        if (maxHeight < height)
        {
            height = maxHeight;
            width = askedWidth * maxHeight / askedHeight;
        }
    }
    // Declared before the audio guard, the temporary file and the writer, so on any return those
    // are destroyed first and the renderer is restored last.
    cVideoFrames frames(*renderer, *scene);
    frames.start(offScreen, width, height, params.progress);
    if (width <= 0 || height <= 0 || frames.pitch() <= 0)
    {
        debugf("Error with renderer\n");
        return eCaptureResult::Failed;
    }
    // Non-interactive captures use the obtained size without notice.
    if (params.interactive && (width != askedWidth || height != askedHeight))
    {
        char text[160];
        std::snprintf(text, sizeof text, "Impossible to capture Video at %dx%d, changed to %dx%d",
                      askedWidth, askedHeight, width, height);
        platform::messageBox("Video Capture", text, platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Warning);
    }

    // The sound goes to the capture output for the length of the replay.
    struct cAudio
    {
        cCaptureAudioSource* source = nullptr;
        ~cAudio()
        {
            if (source)
                source->stop();
        }
    } audio;
    // The source is kept only when start succeeds; otherwise the video is written without a sound
    // track and no sound is stopped later.
    if (params.audio &&
        params.audio->start(params.audioRate, params.audioChannels, params.audioBits, fps))
        audio.source = params.audio;

    // Space: unknown free space is not checked.
    const int pitch = frames.pitch();
    // Bytes per sample frame; for example, 2 channels × 16 bits / 8 = 4.
    const int bytesPerSample = params.audioChannels * params.audioBits / 8;
    // Estimate of 4096 bytes per frame on top of each raw frame. Example: 15 fps, 240 rows, pitch
    // 960 gives 61,440 + 3,456,000 = 3,517,440 bytes/s, and 48 kHz sound at 4 bytes adds 192,000.
    double bytesPerSecond = double(fps) * 4096 + double(fps) * height * pitch;
    if (audio.source)
        bytesPerSecond += double(bytesPerSample) * params.audioRate;
    const std::optional<double> free = freeMegabytes(params.path);
    // Free megabytes divided by megabytes per second gives the seconds that fit; × 1000 turns them
    // into milliseconds to compare with the recording's length.
    if (free && params.interactive &&
        *free / (bytesPerSecond / kMegabyte) * 1000 < double(last - first) &&
        !askYes("Warning", "There may not be enough free space available to save this movie "
                           "capture in full, do you want to continue ?"))
        return eCaptureResult::Cancelled;

    // ---- the file ----
    cTemporaryCaptureFile file(params.path);
    // The guard below releases the writer on early returns. The final release is made by hand so
    // that its result can be checked.
    const std::unique_ptr<cAviWriter> writer = createAviWriter();
    struct cRelease
    {
        cAviWriter& writer;
        bool done = false;
        ~cRelease()
        {
            if (!done)
                writer.release();
        }
    } release{*writer};
    // The writer opens the temporary path; the file reaches params.path only through file.place()
    // at the end.
    if (const uint32_t result = writer->create(file.path()); result != kAviOk)
    {
        logOpenFailure(result);
        return eCaptureResult::Failed;
    }
    cAviStreamInfo info;
    info.scale = 1;
    info.rate = uint32_t(fps);
    // One raw frame, since writes pass exactly height × pitch bytes.
    info.suggestedBufferSize = height * pitch;
    info.quality = -1;
    info.right = width;
    info.bottom = height;
    info.name = "qelt Video Capture";
    // plain receives the stream header. Frames go to videoStream, the compressed stream made from
    // it.
    int plain = -1, videoStream = -1;
    if (writer->createStream(info, plain) != kAviOk)
        return eCaptureResult::Failed;
    cBitmapHeader format;
    format.width = width;
    format.height = height;
    // Bytes per pixel pick the depth. Example: pitch 1280 at width 320 gives 4, so 32 bits; pitch
    // 960 gives 3, so 24 bits.
    format.bitCount = pitch / width >= 4 ? 32 : 24;
    format.imageSize = uint32_t(height * pitch);
    cAviCompressOptions options;
    options.handler = params.compressor;
    // An interactive choice overrides params.compressor; a cancelled dialog cancels the whole
    // capture.
    if (params.interactive)
    {
        const std::optional<std::string> chosen = chooseCompressor(*writer, params.compressor);
        if (!chosen)
            return eCaptureResult::Cancelled;
        options.handler = *chosen;
    }
    // The encoder places its own key frames, about two seconds apart.
    options.keyFrameEvery = 2 * fps;
    if (const uint32_t result = writer->makeCompressedStream(plain, options, videoStream);
        result != kAviOk)
    {
        logCompressFailure(result);
        return eCaptureResult::Failed;
    }
    if (const uint32_t result = writer->setFormat(videoStream, format); result != kAviOk)
    {
        const char* name = aviResultName(result);
        if (name)
            debugf("AVIStreamSetFormat : %s\n", name);
        return eCaptureResult::Failed;
    }
    int audioStream = -1;
    if (audio.source)
    {
        cAviStreamInfo sound;
        // The stream type is exactly four characters with no terminator copied.
        std::copy_n("auds", 4, sound.type);
        // The scale is one sample frame and the rate is bytes per second, so rate / scale is the
        // sample rate. Example: 192,000 / 4 = 48,000.
        sound.scale = uint32_t(bytesPerSample);
        sound.rate = uint32_t(params.audioRate * bytesPerSample);
        sound.quality = -1;
        sound.name = "qelt Audio Capture";
        cPcmFormat pcm;
        pcm.channels = uint16_t(params.audioChannels);
        pcm.samplesPerSec = uint32_t(params.audioRate);
        pcm.avgBytesPerSec = uint32_t(params.audioRate * bytesPerSample);
        pcm.blockAlign = uint16_t(bytesPerSample);
        pcm.bitsPerSample = uint16_t(params.audioBits);
        if (writer->createStream(sound, audioStream) != kAviOk ||
            writer->setFormat(audioStream, pcm) != kAviOk)
            return eCaptureResult::Failed;
    }

    // ---- the replay ----
    scene->render(nullptr);
    // Set after the first render, so that render is not part of the capture.
    scene->capturing = true;
    // The running size starts with the writer's own share and grows by each frame's reported
    // bytes.
    double megabytes = kStartMegabytes;
    bool askedAtWarning = false;
    const int64_t count = captureFrameCount(first, last, fps);
    int64_t framesWritten = 0;
    // k is both the index that times the frame and the sample position passed to write for video
    // and sound.
    for (int64_t k = 0; k < count; ++k)
    {
        const int32_t t = captureFrameTime(first, k, fps);
        if (params.progress)
        {
            // A cancel returns here; the guards then release the writer, stop the sound and
            // restore the renderer.
            if (params.progress->query())
                return eCaptureResult::Cancelled;
            params.progress->setValue(float(t - first));
        }
        // The scene is advanced to t before it is drawn, and the sound is mixed after the draw for
        // the same step.
        scene->replayUntil(t);
        scene->render(nullptr);
        if (audio.source)
            scene->updateAudio(nullptr);

        int videoBytes = 0, audioBytes = 0;
        const uint8_t* pixels = frames.read();
        // A null frame short-circuits the write and counts as a failed write.
        bool written = pixels != nullptr && writer->write(videoStream, int(k), pixels,
                                                          height * pitch, 0, videoBytes) == kAviOk;
        if (written && audio.source)
        {
            // The sound block for this frame is written as a key frame. An empty block is skipped
            // without failing the step.
            const std::vector<uint8_t>& block = audio.source->mixFrame();
            if (!block.empty())
                written = writer->write(audioStream, int(k), block.data(), int(block.size()),
                                        kAviKeyFrame, audioBytes) == kAviOk;
        }
        if (!written)
        {
            showError(params.interactive, "Failed to write in AVI file, aborting...");
            return eCaptureResult::Failed;
        }
        ++framesWritten;
        megabytes += double(videoBytes + audioBytes) / kMegabyte;
        // Non-interactive captures skip the space and size checks below.
        if (!params.interactive)
            continue;
        // Stops when free space falls below the average written per frame so far. Example: 30 MB
        // after 10 frames gives 3 MB per frame, so the capture stops with less than 3 MB free.
        if (const std::optional<double> left = freeMegabytes(params.path);
            left && *left < megabytes / double(k + 1))
        {
            showError(true, "Failed to write in AVI file, aborting...");
            return eCaptureResult::Failed;
        }
        // At the size limits the video ends here, complete so far.
        if (megabytes >= kLimitMegabytes)
        {
            showError(true, "You have reached the AVI limit of 4GB, aborting...");
            break;
        }
        // Asked once only; after a Yes, frames go on until the limit.
        if (megabytes >= kWarnMegabytes && !askedAtWarning)
        {
            askedAtWarning = true;
            if (!askYes("Warning",
                        "You have reached the AVI limit of 2GB.\nContinuing to save may render "
                        "your AVI unreadable in some software applications.\nDo you want to "
                        "continue? "))
                break;
        }
    }
    scene->capturing = false;
    // Set before the explicit release, so the guard never releases a second time even when this
    // release fails.
    release.done = true;
    // Placement is tried only after a successful release; either failure reports the write error.
    if (writer->release() != kAviOk || !file.place())
    {
        showError(params.interactive, "Failed to write in AVI file, aborting...");
        return eCaptureResult::Failed;
    }
    debugf("video saved to %s (%lld frames)\n", params.path.c_str(),
           static_cast<long long>(framesWritten));
    return eCaptureResult::Saved;
}

} // namespace qelt
