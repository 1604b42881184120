// The mixers of the ALSA cards, over their simple mixer elements, each watched by a
// thread that reports changes made by anyone (this process, amixer, another program).
#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "sound/Sound.h"
#include "win/Log.h"

namespace mmsound {

namespace {

// Offers the mixer elements of the ALSA cards for reading, setting and watching. OpenCardMixers
// walks the cards and keeps a TAlsaCardMixer for those whose Open succeeds. Open fills two
// parallel vectors, the descriptions handed to callers and the ALSA handles behind them, and the
// getters and setters take an index into both. Getters first read the events waiting on the
// handle, so that they report changes made elsewhere. Watch adds a thread with a mixer handle of
// its own, which shares only the card number and the stop flag with the rest and lives until the
// destructor joins it.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Channel 1 is the right one; any other number, negative ones included, reads or sets the left.
snd_mixer_selem_channel_id_t ChannelId(int Channel) {
  return Channel == 1 ? SND_MIXER_SCHN_FRONT_RIGHT : SND_MIXER_SCHN_FRONT_LEFT;
}

class TAlsaCardMixer : public TCardMixer {
 public:
  // The thread uses FStop and FCard, so it must end before the members go. The join can last until
  // the current 200 ms poll times out, or until a running Changed returns; Changed must therefore
  // never destroy this mixer, as the thread would be joining itself.
  ~TAlsaCardMixer() override {
    FStop.store(true);
    if (FWatcher.joinable()) FWatcher.join();
    if (FMixer) snd_mixer_close(FMixer);
  }

  bool Open(int Card) {
    FCard = Card;
    char* Name = nullptr;
    // ALSA allocates the name and the caller frees it. A card without a name still opens, with
    // FName empty.
    if (snd_card_get_name(Card, &Name) == 0 && Name) {
      FName = Name;
      free(Name);
    }
    const std::string Hw = "hw:" + std::to_string(Card);
    if (snd_mixer_open(&FMixer, 0) < 0) return false;
    // On failure FMixer stays set, and the destructor closes it.
    if (snd_mixer_attach(FMixer, Hw.c_str()) < 0 || snd_mixer_selem_register(FMixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(FMixer) < 0)
      return false;
    for (snd_mixer_elem_t* E = snd_mixer_first_elem(FMixer); E; E = snd_mixer_elem_next(E)) {
      // Inactive elements enter neither vector, so an element's index here can differ from its
      // position in ALSA's own list.
      if (!snd_mixer_selem_is_active(E)) continue;
      TMixerElement M;
      M.Name = snd_mixer_selem_get_name(E);
      // Elements may share a name and differ by index: "Mic" with index 0 stays "Mic", with index
      // 1 it becomes "Mic 1".
      if (snd_mixer_selem_get_index(E) != 0) M.Name += " " + std::to_string(snd_mixer_selem_get_index(E));
      M.PlaybackVolume = snd_mixer_selem_has_playback_volume(E);
      M.PlaybackSwitch = snd_mixer_selem_has_playback_switch(E);
      M.PlaybackMono = snd_mixer_selem_is_playback_mono(E);
      if (M.PlaybackVolume) snd_mixer_selem_get_playback_volume_range(E, &M.PlaybackMin, &M.PlaybackMax);
      M.CaptureVolume = snd_mixer_selem_has_capture_volume(E);
      M.CaptureSwitch = snd_mixer_selem_has_capture_switch(E);
      M.CaptureMono = snd_mixer_selem_is_capture_mono(E);
      if (M.CaptureVolume) snd_mixer_selem_get_capture_volume_range(E, &M.CaptureMin, &M.CaptureMax);
      if (snd_mixer_selem_is_enumerated(E) && snd_mixer_selem_is_enum_capture(E)) {
        const int N = snd_mixer_selem_get_enum_items(E);
        for (int I = 0; I < N; ++I) {
          char Item[64] = {};
          // One byte less than the buffer is offered, so the zeroed last byte always ends the
          // text. Each item is pushed whatever the call returns, which keeps positions equal to
          // the item numbers of GetItem and SetItem.
          snd_mixer_selem_get_enum_item_name(E, unsigned(I), sizeof Item - 1, Item);
          M.CaptureItems.push_back(Item);
        }
      }
      FElements.push_back(M);
      FHandles.push_back(E);
    }
    return true;
  }

  int Card() const override { return FCard; }
  std::string Name() const override { return FName; }
  const std::vector<TMixerElement>& Elements() const override { return FElements; }

  // Value is in the card's raw units, within the range that Open stored for the element.
  bool GetVolume(size_t Element, bool Capture, int Channel, long& Value) override {
    if (Element >= FHandles.size()) return false;
    Refresh();
    auto* E = FHandles[Element];
    return (Capture ? snd_mixer_selem_get_capture_volume(E, ChannelId(Channel), &Value)
                    : snd_mixer_selem_get_playback_volume(E, ChannelId(Channel), &Value)) == 0;
  }
  bool SetVolume(size_t Element, bool Capture, int Channel, long Value) override {
    if (Element >= FHandles.size()) return false;
    auto* E = FHandles[Element];
    // A negative channel sets all channels at once; in the getters it reads the left one.
    if (Channel < 0)
      return (Capture ? snd_mixer_selem_set_capture_volume_all(E, Value)
                      : snd_mixer_selem_set_playback_volume_all(E, Value)) == 0;
    return (Capture ? snd_mixer_selem_set_capture_volume(E, ChannelId(Channel), Value)
                    : snd_mixer_selem_set_playback_volume(E, ChannelId(Channel), Value)) == 0;
  }
  bool GetSwitch(size_t Element, bool Capture, int Channel, bool& On) override {
    if (Element >= FHandles.size()) return false;
    Refresh();
    int V = 0;
    auto* E = FHandles[Element];
    const int R = Capture ? snd_mixer_selem_get_capture_switch(E, ChannelId(Channel), &V)
                          : snd_mixer_selem_get_playback_switch(E, ChannelId(Channel), &V);
    On = V != 0;
    return R == 0;
  }
  bool SetSwitch(size_t Element, bool Capture, int Channel, bool On) override {
    if (Element >= FHandles.size()) return false;
    auto* E = FHandles[Element];
    if (Channel < 0)
      return (Capture ? snd_mixer_selem_set_capture_switch_all(E, On)
                      : snd_mixer_selem_set_playback_switch_all(E, On)) == 0;
    return (Capture ? snd_mixer_selem_set_capture_switch(E, ChannelId(Channel), On)
                    : snd_mixer_selem_set_playback_switch(E, ChannelId(Channel), On)) == 0;
  }
  bool GetItem(size_t Element, unsigned& Item) override {
    if (Element >= FHandles.size()) return false;
    Refresh();
    return snd_mixer_selem_get_enum_item(FHandles[Element], SND_MIXER_SCHN_FRONT_LEFT, &Item) == 0;
  }
  bool SetItem(size_t Element, unsigned Item) override {
    if (Element >= FHandles.size()) return false;
    return snd_mixer_selem_set_enum_item(FHandles[Element], SND_MIXER_SCHN_FRONT_LEFT, Item) == 0;
  }

  // A second handle on the same card, so that the watcher never touches the handle
  // that the caller's threads use.
  void Watch(std::function<void()> Changed) override {
    // A later call is ignored and the first callback stays, even if the thread has already ended
    // because its handle could not be opened.
    if (FWatcher.joinable()) return;
    FWatcher = std::thread([this, Changed] {
      snd_mixer_t* M = nullptr;
      const std::string Hw = "hw:" + std::to_string(FCard);
      if (snd_mixer_open(&M, 0) < 0) return;
      if (snd_mixer_attach(M, Hw.c_str()) < 0 || snd_mixer_selem_register(M, nullptr, nullptr) < 0 ||
          snd_mixer_load(M) < 0) {
        snd_mixer_close(M);
        return;
      }
      // A negative count is an error code; unclamped, it would turn into a huge vector size.
      std::vector<pollfd> Fds(size_t(std::max(snd_mixer_poll_descriptors_count(M), 0)));
      while (!FStop.load()) {
        const int N = snd_mixer_poll_descriptors(M, Fds.data(), unsigned(Fds.size()));
        // The timeout bounds how long a quiet card delays the look at FStop.
        if (N <= 0 || poll(Fds.data(), nfds_t(N), 200) <= 0) continue;
        unsigned short Events = 0;
        snd_mixer_poll_descriptors_revents(M, Fds.data(), unsigned(N), &Events);
        if (!(Events & (POLLIN | POLLPRI))) continue;
        // Reading the events clears them from the descriptors; otherwise the next poll would
        // return at once.
        snd_mixer_handle_events(M);
        // The caller's handle sees the new values once its own events are read.
        Changed();
      }
      snd_mixer_close(M);
    });
  }

 private:
  // The values of the caller's handle follow the card once its waiting events are read.
  void Refresh() { snd_mixer_handle_events(FMixer); }

  int FCard = -1;
  std::string FName;
  snd_mixer_t* FMixer = nullptr;
  std::vector<TMixerElement> FElements;
  std::vector<snd_mixer_elem_t*> FHandles;
  std::thread FWatcher;
  std::atomic<bool> FStop{false};
};

}  // namespace

std::vector<std::unique_ptr<TCardMixer>> OpenCardMixers() {
  // The handler is ALSA's global one, so its error messages are silenced beyond this function too.
  snd_lib_error_set_handler(&QuietAlsa);
  std::vector<std::unique_ptr<TCardMixer>> List;
  int Card = -1;
  // Starting from -1 yields the first card, and ALSA sets -1 again after the last. Skipped cards
  // leave no gap: if card 0 fails, card 1 is List[0], so callers need Card() for the number.
  while (snd_card_next(&Card) == 0 && Card >= 0) {
    auto M = std::make_unique<TAlsaCardMixer>();
    if (M->Open(Card))
      List.push_back(std::move(M));
    else
      LogMessage("Sound: the mixer of card " + std::to_string(Card) + " cannot be opened");
  }
  return List;
}

}  // namespace mmsound
