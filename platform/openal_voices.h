// Voices rendered through an OpenAL Soft loopback device: one source per voice, mixed on demand
// into 16-bit stereo blocks at 48 kHz. No OpenAL type leaves this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qelt::platform
{

// The positions, directions and orientations given here are in the sound system's left-handed
// space (x right, y up, z forward); the device turns them into OpenAL's right-handed one.
//
// Threads: every call binds the device's context to the calling thread (alcSetThreadContext) and
// never touches the process-wide current context; callers serialise calls on one device (the
// sound system's lock), since the view thread changes voices while the streaming thread renders.
class cOpenAlVoices
{
  public:
    static constexpr int kRate = 48000;

    // Opens the loopback device with HRTF asked for (unless the user's configuration turns it off);
    // null with a reason when OpenAL Soft lacks loopback or the device or context fails.
    static std::unique_ptr<cOpenAlVoices> open(bool hrtf, std::string& error);
    ~cOpenAlVoices();
    cOpenAlVoices(const cOpenAlVoices&) = delete;
    cOpenAlVoices& operator=(const cOpenAlVoices&) = delete;

    // True when HRTF renders the positional voices.
    bool hrtfOn() const { return hrtf_; }

    // ---- buffers: a sample's PCM data (8-bit unsigned or 16-bit signed, 1 or 2 channels) ----------
    // Gives the buffer's id, 0 on failure. loopStart and loopEnd (frames) bound what a looping
    // voice repeats.
    unsigned createBuffer(const void* pcm, std::size_t bytes, int channels, int bits, int rate,
                          uint32_t loopStart, uint32_t loopEnd);
    void deleteBuffer(unsigned buffer);

    // ---- voices ----------------------------------------------------------------------------------
    // A voice playing buffer: positional (3D, distance law and cone) or an overlay (stereo, fixed
    // to the listener, channels passed straight through). Gives the voice's id, 0 on failure.
    unsigned createVoice(unsigned buffer, bool positional);
    void deleteVoice(unsigned voice);
    void setPosition(unsigned voice, const float position[3]);
    // Cone angles in degrees (an outer angle of 0: no cone), the gain outside it 0..1.
    void setCone(unsigned voice, const float direction[3], float inner, float outer, float outerGain);
    void setPitch(unsigned voice, float ratio);
    void setGain(unsigned voice, float gain);
    // The gain of the high band (1: no filter).
    void setLowPass(unsigned voice, float gainHigh);
    void setLooping(unsigned voice, bool loop);
    void play(unsigned voice, uint32_t frame);
    void stop(unsigned voice);
    bool isPlaying(unsigned voice);
    uint32_t position(unsigned voice);

    // ---- listener and frames ---------------------------------------------------------------------
    void setListener(const float position[3], const float front[3], const float up[3]);
    // Changes between the two take effect together.
    void beginChanges();
    void commitChanges();
    // Mixes frames stereo frames of every playing voice into out (2 x frames samples).
    void render(int16_t* out, int frames);
    // How many voice settings (position, cone, pitch, gain, filter) were handed to the device.
    uint64_t settingCount() const { return settings_; }

  private:
    cOpenAlVoices() = default;
    void bind();

    void* device_ = nullptr;  // ALCdevice, owned
    void* context_ = nullptr; // ALCcontext, owned
    bool hrtf_ = false;
    bool efx_ = false;
    unsigned filter_ = 0; // the low-pass filter whose settings voices copy, owned
    uint64_t settings_ = 0;
};

} // namespace qelt::platform
