// The loopback voice device on OpenAL Soft: ALC_SOFT_loopback renders, ALC_SOFT_HRTF places the
// positional voices, ALC_EXT_EFX filters them, AL_SOFT_loop_points and AL_SOFT_direct_channels
// shape the buffers and overlays, AL_SOFT_deferred_updates batches a frame's changes.
#define AL_ALEXT_PROTOTYPES
#include "platform/openal_voices.h"
#include "platform/openal_thread_context.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>


namespace qelt::platform
{

namespace
{

ALCdevice* device(void* p) { return static_cast<ALCdevice*>(p); }

} // namespace

std::unique_ptr<cOpenAlVoices> cOpenAlVoices::open(bool hrtf, std::string& error)
{
    // The loopback device is needed because render pulls the mixed samples itself. Each failure
    // below returns null, and the destructor closes what was already opened.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
    {
        error = "OpenAL Soft has no loopback device";
        return nullptr;
    }
    std::unique_ptr<cOpenAlVoices> voices(new cOpenAlVoices);
    ALCdevice* dev = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!dev)
    {
        error = "the loopback device cannot be opened";
        return nullptr;
    }
    voices->device_ = dev;
    // A loopback context needs its render format named, so the format is checked before the
    // context is made.
    if (!alcIsRenderFormatSupportedSOFT(dev, kRate, ALC_STEREO_SOFT, ALC_SHORT_SOFT))
    {
        error = "the loopback device cannot render 16-bit stereo at 48 kHz";
        return nullptr;
    }
    // Key-value pairs ended by 0: the format the render call produces, HRTF as asked, no output
    // limiter, and room asked for 256 mono sources.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, hrtf ? ALC_TRUE : ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, ALC_MONO_SOURCES, 256, 0};
    ALCcontext* context = alcCreateContext(dev, attributes);
    if (!context)
    {
        error = "the loopback context cannot be made";
        return nullptr;
    }
    voices->context_ = context;
    ALCint hrtfStatus = ALC_FALSE;
    // Records whether the device actually turned HRTF on, which can differ from what was asked.
    alcGetIntegerv(dev, ALC_HRTF_SOFT, 1, &hrtfStatus);
    voices->hrtf_ = hrtfStatus == ALC_TRUE;
    voices->efx_ = alcIsExtensionPresent(dev, "ALC_EXT_EFX");
    voices->bind();
    // Positions are in metres after the distance scale: gain 1 at 1 m, halved at 2 m.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // The sound system computes the Doppler shift itself from the listener distance.
    alDopplerFactor(0.0f);
    // The one low-pass filter exists only with EFX; setLowPass does nothing without it.
    if (voices->efx_)
    {
        ALuint filter = 0;
        alGenFilters(1, &filter);
        alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        voices->filter_ = filter;
    }
    return voices;
}

cOpenAlVoices::~cOpenAlVoices()
{
    if (context_)
    {
        if (filter_)
        {
            bind();
            ALuint filter = filter_;
            alDeleteFilters(1, &filter);
        }
        // The context is let go on this thread only when it is current here, before it is
        // destroyed.
        if (alcGetThreadContext() == context_)
            alcSetThreadContext(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(context_));
    }
    if (device_)
        alcCloseDevice(device(device_));
}

void cOpenAlVoices::bind()
{
    bindThreadContext(static_cast<ALCcontext*>(context_));
}

// ---- buffers ---------------------------------------------------------------------------------------

unsigned cOpenAlVoices::createBuffer(const void* pcm, std::size_t bytes, int channels, int bits, int rate,
                                     uint32_t loopStart, uint32_t loopEnd)
{
    bind();
    // Two channels give stereo and any other count gives mono; 16 bits give 16-bit samples and any
    // other value gives 8-bit. For example, 1 channel at 8 bits gives MONO8.
    const ALenum format = channels == 2 ? (bits == 16 ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8)
                                        : (bits == 16 ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8);
    ALuint buffer = 0;
    alGetError();
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    alBufferData(buffer, format, pcm, ALsizei(bytes), rate);
    // Loop points are set only when start < end, so 0 and 0 leave the whole buffer as the loop. An
    // error from the data or the loop points deletes the buffer and returns 0.
    if (loopStart < loopEnd)
    {
        const ALint points[2] = {ALint(loopStart), ALint(loopEnd)};
        alBufferiv(buffer, AL_LOOP_POINTS_SOFT, points);
    }
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

void cOpenAlVoices::deleteBuffer(unsigned buffer)
{
    bind();
    ALuint id = buffer;
    alDeleteBuffers(1, &id);
}

// ---- voices ----------------------------------------------------------------------------------------

unsigned cOpenAlVoices::createVoice(unsigned buffer, bool positional)
{
    bind();
    ALuint source = 0;
    alGetError();
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    alSourcei(source, AL_BUFFER, ALint(buffer));
    // A non-positional voice sits on the listener with no roll-off and its channels go straight to
    // the output, unplaced.
    if (!positional)
    {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0, 0, 0);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteSources(1, &source);
        return 0;
    }
    return source;
}

void cOpenAlVoices::deleteVoice(unsigned voice)
{
    bind();
    ALuint id = voice;
    alSourceStop(id);
    alDeleteSources(1, &id);
}

void cOpenAlVoices::setPosition(unsigned voice, const float p[3])
{
    bind();
    // settings_ counts each property change; setLooping, play and stop leave it alone.
    ++settings_;
    // z is negated between the engine's coordinates and OpenAL's, here and in every direction and
    // listener vector.
    alSource3f(voice, AL_POSITION, p[0], p[1], -p[2]);
}

void cOpenAlVoices::setCone(unsigned voice, const float d[3], float inner, float outer, float outerGain)
{
    bind();
    ++settings_;
    // An outer angle of 0 or less means no cone: 360° both ways with outer gain 1 sounds the same
    // in every direction.
    if (outer <= 0)
    {
        inner = outer = 360;
        outerGain = 1;
    }
    alSource3f(voice, AL_DIRECTION, d[0], d[1], -d[2]);
    alSourcef(voice, AL_CONE_INNER_ANGLE, inner);
    alSourcef(voice, AL_CONE_OUTER_ANGLE, outer);
    alSourcef(voice, AL_CONE_OUTER_GAIN, outerGain);
}

void cOpenAlVoices::setPitch(unsigned voice, float ratio)
{
    bind();
    ++settings_;
    alSourcef(voice, AL_PITCH, ratio);
}

void cOpenAlVoices::setGain(unsigned voice, float gain)
{
    bind();
    ++settings_;
    alSourcef(voice, AL_GAIN, gain);
}

void cOpenAlVoices::setLowPass(unsigned voice, float gainHigh)
{
    if (!efx_)
        return;
    bind();
    ++settings_;
    // A gain of 1 or more removes the filter; below 0 it is clamped to 0. For example, 0.3 cuts
    // the highs to 0.3 with the overall gain kept at 1.
    if (gainHigh >= 1.0f)
    {
        alSourcei(voice, AL_DIRECT_FILTER, AL_FILTER_NULL);
        return;
    }
    // The source keeps a copy of the filter's settings: one filter object serves every voice.
    const ALuint filter = filter_;
    alFilterf(filter, AL_LOWPASS_GAIN, 1.0f);
    alFilterf(filter, AL_LOWPASS_GAINHF, gainHigh < 0 ? 0.0f : gainHigh);
    alSourcei(voice, AL_DIRECT_FILTER, ALint(filter));
}

void cOpenAlVoices::setLooping(unsigned voice, bool loop)
{
    bind();
    alSourcei(voice, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void cOpenAlVoices::play(unsigned voice, uint32_t frame)
{
    bind();
    // The offset is in sample frames and is set before playing, so play starts there; 0 starts
    // from the beginning.
    alSourcei(voice, AL_SAMPLE_OFFSET, ALint(frame));
    alSourcePlay(voice);
}

void cOpenAlVoices::stop(unsigned voice)
{
    bind();
    // Pausing, not stopping, keeps the offset, so position still reads where the voice was.
    alSourcePause(voice);
}

bool cOpenAlVoices::isPlaying(unsigned voice)
{
    bind();
    ALint state = AL_STOPPED;
    alGetSourcei(voice, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

uint32_t cOpenAlVoices::position(unsigned voice)
{
    bind();
    ALint frame = 0;
    alGetSourcei(voice, AL_SAMPLE_OFFSET, &frame);
    // A negative offset reads as 0.
    return frame < 0 ? 0 : uint32_t(frame);
}

// ---- listener and frames ---------------------------------------------------------------------------

void cOpenAlVoices::setListener(const float p[3], const float front[3], const float up[3])
{
    bind();
    alListener3f(AL_POSITION, p[0], p[1], -p[2]);
    // OpenAL takes the "at" vector and then the "up" vector, each z-negated like the position.
    const ALfloat orientation[6] = {front[0], front[1], -front[2], up[0], up[1], -up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
}

void cOpenAlVoices::beginChanges()
{
    bind();
    // Source and listener changes made after this are held and take effect together at
    // commitChanges.
    alDeferUpdatesSOFT();
}

void cOpenAlVoices::commitChanges()
{
    bind();
    alProcessUpdatesSOFT();
}

// The device mixes on the calling thread, with no context of its own: the streaming thread never
// waits for the thread that changes the voices meanwhile.
void cOpenAlVoices::render(int16_t* out, int frames)
{
    // The device renders 16-bit stereo, so out needs frames × 2 values: 480 frames fill 960 int16
    // values.
    alcRenderSamplesSOFT(device(device_), out, frames);
}

} // namespace qelt::platform
