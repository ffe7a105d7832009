// The system audio mixer on the ALSA simple mixer: one mixer handle per device, kept open.
#include "platform/audio_mixer.h"

#include "platform/system.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

namespace qelt::platform
{

namespace
{

// The simple element that plays each line kind, indexed by kind.
constexpr const char* g_lineElements[mixerLineKindCount] = {
    "Master", // 0 the destination line
    "PCM",    // 1 wave output
    "Synth",  // 2 synthesizer
    "Aux",    // 3 auxiliary
    "CD",     // 4 compact disc
    "Line",   // 5 line in
    "Phone",  // 6 telephone
    "IEC958", // 7 digital
    "Mic",    // 8 microphone
};

// Top of the public volume scale: a line at the top of its element's playback range reads 65535,
// and one at the bottom reads 0.
constexpr long g_fullScale = 65535;

// Splits on commas, trims spaces and tabs, and drops blank entries, so " hw:0 , ,default" gives
// hw:0 and default; the loop runs while start is at most the length, so the piece after a trailing
// comma is still looked at.
std::vector<std::string> splitDeviceList(const std::string& text)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        const size_t first = name.find_first_not_of(" \t");
        const size_t last = name.find_last_not_of(" \t");
        if (first != std::string::npos)
            names.push_back(name.substr(first, last - first + 1));
        start = end + 1;
    }
    return names;
}

// Every report goes to the debug channel with a mixer prefix and its own line end.
void report(const std::string& text)
{
    debugOutput(("mixer: " + text + "\n").c_str());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------------------------

struct cAudioMixer::sDevice
{
    std::string name;
    // Owned and closed by the destructor; null when snd_mixer_open failed, so the destructor
    // closes only a handle that was opened.
    snd_mixer_t* mixer = nullptr;

    ~sDevice()
    {
        if (mixer != nullptr)
            snd_mixer_close(mixer);
    }

    // The element of the line kind, with the changes other processes made taken in first (they
    // reach the cached values only through the events, and a write equal to a stale cached
    // value would be dropped); null when the device has none.
    snd_mixer_elem_t* line(int kind)
    {
        snd_mixer_handle_events(mixer);
        const char* elementName = mixerLineElementName(kind);
        if (elementName == nullptr)
            return nullptr;
        // The id is allocated on the heap and freed right after the lookup, and a failed
        // allocation counts as no element; only index 0 of the named element is looked for.
        snd_mixer_selem_id_t* id = nullptr;
        if (snd_mixer_selem_id_malloc(&id) < 0)
            return nullptr;
        snd_mixer_selem_id_set_name(id, elementName);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_elem_t* element = snd_mixer_find_selem(mixer, id);
        snd_mixer_selem_id_free(id);
        return element;
    }

    // The playback range of an element with a usable volume control.
    static bool volumeRange(snd_mixer_elem_t* element, long& low, long& high)
    {
        if (!snd_mixer_selem_has_playback_volume(element))
            return false;
        if (snd_mixer_selem_get_playback_volume_range(element, &low, &high) < 0)
            return false;
        // A range with high equal to low is refused, since both volume conversions divide by high
        // minus low.
        return high > low;
    }
};

const char* mixerLineElementName(int kind)
{
    if (kind < 0 || kind >= mixerLineKindCount)
        return nullptr;
    return g_lineElements[kind];
}

std::vector<std::string> mixerDeviceNames()
{
    // The variable, when set, replaces the card search entirely.
    if (const std::optional<std::string> listed = getEnvironment("QELT_MIXER_DEVICES"))
        return splitDeviceList(*listed);
    std::vector<std::string> names;
    int card = -1;
    // snd_card_next steps from -1 to each card index and sets -1 after the last one; a nonzero
    // return stops the search too.
    while (snd_card_next(&card) == 0 && card >= 0)
        names.push_back("hw:" + std::to_string(card));
    return names;
}

cAudioMixer::cAudioMixer() : cAudioMixer(mixerDeviceNames()) {}

// Opens, attaches, registers the simple elements and loads every device; a device failing any
// step is closed and left out.
cAudioMixer::cAudioMixer(const std::vector<std::string>& deviceNames)
{
    for (const std::string& name : deviceNames)
    {
        auto device = std::make_unique<sDevice>();
        device->name = name;
        int error = snd_mixer_open(&device->mixer, 0);
        if (error < 0)
        {
            // Reset so that the dropped device's destructor does not close a handle that was never
            // opened.
            device->mixer = nullptr;
            report("cannot open a mixer for \"" + name + "\": " + snd_strerror(error));
            continue;
        }
        // step names the call that failed, for the message; on failure the device is dropped at
        // the continue, and its destructor closes the handle.
        const char* step = "attach";
        error = snd_mixer_attach(device->mixer, name.c_str());
        if (error >= 0)
        {
            step = "register";
            error = snd_mixer_selem_register(device->mixer, nullptr, nullptr);
        }
        if (error >= 0)
        {
            step = "load";
            error = snd_mixer_load(device->mixer);
        }
        if (error < 0)
        {
            report("cannot " + std::string(step) + " mixer device \"" + name +
                   "\": " + snd_strerror(error));
            continue;
        }
        devices_.push_back(std::move(device));
    }
}

cAudioMixer::~cAudioMixer() = default;

int cAudioMixer::deviceCount() const
{
    return static_cast<int>(devices_.size());
}

std::string cAudioMixer::deviceName(int device) const
{
    if (device < 0 || device >= deviceCount())
        return {};
    return devices_[device]->name;
}

// ---------------------------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------------------------

std::optional<uint16_t> cAudioMixer::lineVolume(int device, int kind)
{
    if (device < 0 || device >= deviceCount())
        return std::nullopt;
    snd_mixer_elem_t* element = devices_[device]->line(kind);
    long low = 0;
    long high = 0;
    if (element == nullptr || !sDevice::volumeRange(element, low, high))
        return std::nullopt;
    double sum = 0;
    int channels = 0;
    // Every ALSA channel position is tried; those the element lacks or cannot read are skipped and
    // not counted.
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel)
    {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
        long value = 0;
        if (!snd_mixer_selem_has_playback_channel(element, id) ||
            snd_mixer_selem_get_playback_volume(element, id, &value) < 0)
            continue;
        // Each value is clamped into the range and taken relative to low before averaging.
        sum += static_cast<double>(std::clamp(value, low, high) - low);
        ++channels;
    }
    // No readable channel leaves nothing to average, so the answer is empty.
    if (channels == 0)
        return std::nullopt;
    // For a range 0..31 with channels at 31 and 15, the average 23 scales to 23 * 65535 / 31 =
    // 48622.74, which rounds to 48623.
    const double scaled = sum / channels * g_fullScale / static_cast<double>(high - low);
    return static_cast<uint16_t>(std::lround(scaled));
}

bool cAudioMixer::setLineVolume(int device, int kind, uint16_t volume)
{
    if (device < 0 || device >= deviceCount())
        return false;
    snd_mixer_elem_t* element = devices_[device]->line(kind);
    long low = 0;
    long high = 0;
    if (element == nullptr || !sDevice::volumeRange(element, low, high))
        return false;
    // This is the inverse mapping, with rounding: 32768 on a range 0..31 gives 15.5002, so 16;
    // reading it back gives 33825, because the range has only 32 steps.
    const long value = low + std::lround(static_cast<double>(volume) *
                                         static_cast<double>(high - low) / g_fullScale);
    // Every channel gets the same value, so a balance between channels set elsewhere is lost.
    return snd_mixer_selem_set_playback_volume_all(element, value) >= 0;
}

bool cAudioMixer::setLineMute(int device, int kind, bool muted)
{
    if (device < 0 || device >= deviceCount())
        return false;
    snd_mixer_elem_t* element = devices_[device]->line(kind);
    // A line without a playback switch cannot be muted here and answers false.
    if (element == nullptr || !snd_mixer_selem_has_playback_switch(element))
        return false;
    // A switch value of 0 is off, which is muted.
    return snd_mixer_selem_set_playback_switch_all(element, muted ? 0 : 1) >= 0;
}

std::optional<bool> cAudioMixer::lineMuted(int device, int kind)
{
    if (device < 0 || device >= deviceCount())
        return std::nullopt;
    snd_mixer_elem_t* element = devices_[device]->line(kind);
    if (element == nullptr || !snd_mixer_selem_has_playback_switch(element))
        return std::nullopt;
    // Muted when the first channel that has a switch is off.
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel)
    {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
        int on = 1;
        if (snd_mixer_selem_has_playback_channel(element, id) &&
            snd_mixer_selem_get_playback_switch(element, id, &on) >= 0)
            return on == 0;
    }
    // A line with a switch but no readable channel gives no answer rather than guessing.
    return std::nullopt;
}

} // namespace qelt::platform
