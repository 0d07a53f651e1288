/*
 * Checks how the tray turns input into output: a state into a tooltip and image, a menu id or an
 * icon event into actions, and an image into embedded PNG bytes. Fakes stand in for the native
 * icon and for the actions, and record each call they accept. Comparing whole lists catches
 * missing, extra and reordered calls alike. The tables are tested by themselves first, then
 * `set_tray_state` is tested as the step that applies a look to an icon.
 */
#include "tray/tray_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tray/icons.h"

namespace onvela::tray {
namespace {

TEST(TrayLookTable, TooltipAndImagePerState) {
  struct Case {
    std::string state, tooltip;
    TrayImage image;
  };
  // States match exactly. A different case, a trailing space, an unknown word and an empty string
  // all fall back to the same tooltip and neutral image as `idle`.
  const std::vector<Case> cases = {
      {"ready", "Onvela: you're ready", TrayImage::kNeutral},
      {"checking", "Onvela: checking\xE2\x80\xA6", TrayImage::kNeutral},  // U+2026
      {"not-ready", "Onvela: one thing to fix", TrayImage::kNotReady},
      {"ready-with-notes", "Onvela: ready, with notes", TrayImage::kNotes},
      {"idle", "Onvela: pre-call readiness", TrayImage::kNeutral},
      {"almost", "Onvela: pre-call readiness", TrayImage::kNeutral},
      {"Ready", "Onvela: pre-call readiness", TrayImage::kNeutral},
      {"NOT-READY", "Onvela: pre-call readiness", TrayImage::kNeutral},
      {"ready ", "Onvela: pre-call readiness", TrayImage::kNeutral},
      {"", "Onvela: pre-call readiness", TrayImage::kNeutral},
  };
  for (const Case& c : cases) {
    const TrayLook look = look_for(c.state);
    // The quotes in the message make a trailing space or an empty state visible.
    EXPECT_EQ(look.tooltip, c.tooltip) << '"' << c.state << '"';
    EXPECT_EQ(look.image, c.image) << '"' << c.state << '"';
  }
  // The tooltip at startup equals the fallback, so the icon reads the same before the first state
  // arrives as after an unknown one.
  EXPECT_EQ(kStartupTooltip, "Onvela: pre-call readiness");
}

TEST(TrayMenu, EntriesInOrder) {
  std::vector<std::pair<std::string, std::string>> got;
  // Copies each entry into a pair of strings, which can be compared and printed as a whole list.
  for (const MenuEntry& e : menu_entries()) got.emplace_back(e.id, e.label);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"run", "Run Preflight"},
      {"show", "Show Onvela"},
      {"settings", "Settings\xE2\x80\xA6"},  // U+2026
      {"", ""},
      {"quit", "Quit Onvela"},
  };
  EXPECT_EQ(got, want);
}

// Records what the tray asked for, in order.
class RecordingActions : public TrayActions {
 public:
  std::vector<std::string> calls;
  std::vector<Rect> rects;
  void show_popover() override { calls.push_back("show"); }
  void toggle_popover() override { calls.push_back("toggle"); }
  void send_event(std::string_view name) override { calls.push_back("event " + std::string(name)); }
  void record_anchor(const Rect& rect) override {
    // The word in `calls` keeps the order relative to other actions, while `rects` keeps the
    // values.
    calls.push_back("rect");
    rects.push_back(rect);
  }
  void quit(int status) override { calls.push_back("quit " + std::to_string(status)); }
  void join_meeting() override { calls.push_back("join"); }
};

TEST(TrayMenu, ItemsRunTheirActions) {
  // Where an item also sends an event, the popover is shown first. `join` has an action although
  // the entries checked above do not list it. The empty id does appear there, and choosing it does
  // nothing.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"run", {"show", "event run-preflight"}},
      {"show", {"show"}},
      {"settings", {"show", "event open-settings"}},
      {"quit", {"quit 0"}},
      {"join", {"join"}},
      {"Run", {}},  // ids match exactly
      {"", {}},
      {"exit", {}},
  };
  for (const auto& [id, want] : cases) {
    RecordingActions actions;
    handle_menu(id, actions);
    EXPECT_EQ(actions.calls, want) << '"' << id << '"';
  }
}

TEST(TrayIconEvents, LeftReleaseTogglesAndEveryEventButDoubleClickRecordsTheRect) {
  using K = IconEventKind;
  using B = MouseButton;
  using S = ButtonState;
  struct Case {
    IconEvent event;
    std::vector<std::string> want;
  };
  const Rect r{1800, 1050, 24, 24};
  // Only the release of the left button toggles, and the rectangle is recorded before that, so the
  // new position is known when the popover reacts. A double click does nothing at all, not even
  // recording the rectangle.
  const std::vector<Case> cases = {
      {{K::kClick, B::kLeft, S::kUp, r}, {"rect", "toggle"}},
      {{K::kClick, B::kLeft, S::kDown, r}, {"rect"}},
      {{K::kClick, B::kRight, S::kUp, r}, {"rect"}},
      {{K::kClick, B::kRight, S::kDown, r}, {"rect"}},
      {{K::kClick, B::kMiddle, S::kUp, r}, {"rect"}},
      {{K::kDoubleClick, B::kLeft, S::kNone, r}, {}},
      {{K::kEnter, B::kNone, S::kNone, r}, {"rect"}},
      {{K::kMove, B::kNone, S::kNone, r}, {"rect"}},
      {{K::kLeave, B::kNone, S::kNone, r}, {"rect"}},
  };
  for (const Case& c : cases) {
    RecordingActions actions;
    handle_icon_event(c.event, actions);
    EXPECT_EQ(actions.calls, c.want)
        << static_cast<int>(c.event.kind) << "/" << static_cast<int>(c.event.button) << "/"
        << static_cast<int>(c.event.state);
    // Runs no times for the double click; the comparison of `calls` above already fixes how many
    // rectangles there should be.
    for (const Rect& got : actions.rects) {
      EXPECT_EQ(got.x, r.x);
      EXPECT_EQ(got.y, r.y);
      EXPECT_EQ(got.width, r.width);
      EXPECT_EQ(got.height, r.height);
    }
  }
}

class FakeIcon : public TrayIconPort {
 public:
  bool decode_fails = false;
  std::vector<TrayImage> images;  // images actually set
  std::vector<std::string> tooltips;
  Status set_image(TrayImage image) override {
    // Fails before recording, so `images` stays empty when decoding fails.
    if (decode_fails) return Error{"cannot decode"};
    images.push_back(image);
    return ok_status();
  }
  Status set_tooltip(std::string_view tooltip) override {
    tooltips.emplace_back(tooltip);
    return ok_status();
  }
  Status set_join_item(std::string_view) override { return ok_status(); }
};

TEST(SetTrayState, DoesTheFullUpdateEveryTime) {
  FakeIcon icon;
  // `ready` is sent twice in a row and must give two images and two tooltips, so an update may not
  // be skipped because the state is unchanged.
  for (const char* state : {"not-ready", "ready", "ready", "ready-with-notes", "almost"}) {
    ASSERT_TRUE(set_tray_state(&icon, state).ok()) << state;
  }
  EXPECT_EQ(icon.images,
            (std::vector<TrayImage>{TrayImage::kNotReady, TrayImage::kNeutral, TrayImage::kNeutral,
                                    TrayImage::kNotes, TrayImage::kNeutral}));
  EXPECT_EQ(icon.tooltips,
            (std::vector<std::string>{"Onvela: one thing to fix", "Onvela: you're ready",
                                      "Onvela: you're ready", "Onvela: ready, with notes",
                                      "Onvela: pre-call readiness"}));
}

TEST(SetTrayState, UndecodableImageStillUpdatesTheTooltip) {
  FakeIcon icon;
  icon.decode_fails = true;
  // The image error is not passed on: the call succeeds and the tooltip still tells the user the
  // new state.
  ASSERT_TRUE(set_tray_state(&icon, "not-ready").ok());
  EXPECT_TRUE(icon.images.empty());
  EXPECT_EQ(icon.tooltips, std::vector<std::string>{"Onvela: one thing to fix"});
}

TEST(SetTrayState, MissingIconIsTrayNotFound) {
  // A null icon is a valid argument that yields an error, so a caller may ask before the tray
  // exists.
  const Status status = set_tray_state(nullptr, "ready");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "tray not found");
}

std::uint32_t be32(std::span<const unsigned char> b, std::size_t at) {
  // Reads four bytes, highest first: 00 00 03 E8 gives 3 * 256 + 232 = 1000. The first byte is
  // widened to unsigned before the shift, since a value of 0x80 or more shifted by 24 would not
  // fit a signed int. The caller must make sure that `at + 3` is inside the span.
  return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

TEST(TrayIcons, EmbeddedPngsAreRgbaAtTheirSizes) {
  const struct {
    TrayImage image;
    std::uint32_t size;
  } cases[] = {{TrayImage::kNeutral, 128}, {TrayImage::kNotReady, 1000}, {TrayImage::kNotes, 1000}};
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const auto& c : cases) {
    const auto png = tray_image_png(c.image);
    // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk: length 4, type 4, data 13
    // and checksum 4. More than 33 bytes therefore keeps every fixed offset read below in range,
    // and the test must stop here otherwise.
    ASSERT_GT(png.size(), 33u);
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    // The chunk type follows the signature and the 4-byte length, 8 + 4 = 12, and the width starts
    // right after it at 16.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(png, 16), c.size);  // width
    EXPECT_EQ(be32(png, 20), c.size);  // height
    EXPECT_EQ(png[24], 8);             // bits per channel
    EXPECT_EQ(png[25], 6);             // colour type: RGBA
  }
  // Compares addresses and not contents: the app icon and the neutral tray image must share the
  // same embedded bytes.
  EXPECT_EQ(app_icon_png().data(), tray_image_png(TrayImage::kNeutral).data());
  // An unknown name gives an empty span, so callers can test for it without handling an error.
  EXPECT_TRUE(embedded_icon_png("missing").empty());
}

}  // namespace
}  // namespace onvela::tray
