// The queue between the UI threads and the display thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/display/DisplayQueue.h"

namespace display {
namespace {

HWND Handle(std::uintptr_t n) {
    return reinterpret_cast<HWND>(n);
}

WindowSnapshot At(long x, long y) {
    WindowSnapshot s;
    s.rect = {x, y, x + 10, y + 10};
    return s;
}

// A width x height picture with stride bytes a row, every pixel's first byte = value, padding 0xEE.
std::vector<std::uint8_t> Pixels(int width, int height, int stride, std::uint8_t value) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = &p[static_cast<std::size_t>(y) * stride + x * 4];
            px[0] = value;
            px[1] = static_cast<std::uint8_t>(x);
            px[2] = static_cast<std::uint8_t>(y);
            px[3] = 0xFF;
        }
    }
    return p;
}

TEST(DisplayQueue, KeepsOnlyTheNewestPictureOfEachWindowWithoutRowPadding) {
    CDisplayQueue queue;
    auto first = Pixels(3, 2, 16, 1);
    auto second = Pixels(2, 2, 12, 2);
    auto other = Pixels(1, 1, 4, 3);
    EXPECT_TRUE(queue.Present(Handle(1), first.data(), 3, 2, 16));
    EXPECT_FALSE(queue.Present(Handle(1), second.data(), 2, 2, 12));
    EXPECT_FALSE(queue.Present(Handle(2), other.data(), 1, 1, 4));

    DisplayBatch batch = queue.Take();
    ASSERT_EQ(batch.pictures.size(), 2u);
    const Picture& p = batch.pictures.at(Handle(1));
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.bgra,
              (std::vector<std::uint8_t>{2, 0, 0, 0xFF, 2, 1, 0, 0xFF, 2, 0, 1, 0xFF, 2, 1, 1, 0xFF}));
    EXPECT_EQ(batch.pictures.at(Handle(2)).bgra[0], 3);
    // Empty again: the next command wakes the display thread.
    EXPECT_TRUE(queue.Take().pictures.empty());
    EXPECT_TRUE(queue.Present(Handle(2), other.data(), 1, 1, 4));
}

// A part carries only its own rows; parts queued together join into the rectangle round them, taken
// from the newest pixels; a part of another size than the queued picture makes the whole picture go.
TEST(DisplayQueue, PartsJoinAndANewSizeSendsTheWholePicture) {
    CDisplayQueue queue;
    const auto older = Pixels(4, 3, 16, 1);
    const auto newer = Pixels(4, 3, 16, 2);
    EXPECT_TRUE(queue.PresentPart(Handle(1), older.data(), 4, 3, 16, RECT{1, 1, 2, 2}));
    DisplayBatch batch = queue.Take();
    Picture p = batch.pictures.at(Handle(1));
    EXPECT_FALSE(p.Whole());
    EXPECT_EQ(p.bgra, (std::vector<std::uint8_t>{1, 1, 1, 0xFF}));

    queue.PresentPart(Handle(1), older.data(), 4, 3, 16, RECT{0, 0, 1, 1});
    queue.PresentPart(Handle(1), newer.data(), 4, 3, 16, RECT{2, 1, 3, 2});
    p = queue.Take().pictures.at(Handle(1));
    EXPECT_EQ(p.part.left, 0);
    EXPECT_EQ(p.part.top, 0);
    EXPECT_EQ(p.part.right, 3);
    EXPECT_EQ(p.part.bottom, 2);
    ASSERT_EQ(p.bgra.size(), 3u * 2u * 4u);
    EXPECT_EQ(p.bgra[0], 2);  // the newest pixels, also where the older part lay

    queue.PresentPart(Handle(1), older.data(), 4, 3, 16, RECT{1, 1, 2, 2});
    queue.PresentPart(Handle(1), newer.data(), 2, 2, 16, RECT{0, 0, 1, 1});
    p = queue.Take().pictures.at(Handle(1));
    EXPECT_TRUE(p.Whole());
    EXPECT_EQ(p.bgra.size(), 2u * 2u * 4u);
    // A part outside the picture is nothing to show.
    EXPECT_FALSE(queue.PresentPart(Handle(1), newer.data(), 4, 3, 16, RECT{5, 0, 9, 3}));
    EXPECT_TRUE(queue.Take().pictures.empty());
}

// The display thread takes the commands first and then shows the pictures inside the queue: each once,
// and the next picture fills the same buffer.
TEST(DisplayQueue, PicturesAreShownInPlaceAndTheirBufferServesTheNext) {
    CDisplayQueue queue;
    const auto pixels = Pixels(4, 3, 16, 7);
    queue.Created(Handle(1), At(0, 0));
    queue.Present(Handle(1), pixels.data(), 4, 3, 16);
    DisplayBatch batch = queue.TakeCommands();
    EXPECT_EQ(batch.commands.size(), 1u);
    EXPECT_TRUE(batch.pictures.empty());
    std::vector<const std::uint8_t*> shown;
    auto show = [&](HWND hwnd, const Picture& p) {
        EXPECT_EQ(hwnd, Handle(1));
        EXPECT_TRUE(p.Whole());
        EXPECT_EQ(p.bgra[0], 7);
        shown.push_back(p.bgra.data());
        return true;
    };
    queue.ShowPictures(show);
    queue.ShowPictures(show);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(queue.Present(Handle(1), pixels.data(), 4, 3, 16));  // empty again: it wakes
    queue.ShowPictures(show);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], shown[0]);

    // A window made after the commands were taken: its picture waits for the window.
    queue.Created(Handle(2), At(0, 0));
    queue.Present(Handle(2), pixels.data(), 4, 3, 16);
    int refused = 0;
    auto refuse = [&](HWND, const Picture&) {
        ++refused;
        return false;
    };
    queue.ShowPictures(refuse);
    EXPECT_EQ(queue.TakeCommands().commands.size(), 1u);
    queue.ShowPictures(refuse);  // kept the first time; with no Create queued, dropped
    queue.ShowPictures(refuse);
    EXPECT_EQ(refused, 2);
}

// While the display thread waits, a picture goes straight into the window's lent image, and the part
// copied comes back with the image. What the image cannot take yet goes the queue's way: a
// part before the image holds a whole picture, and any picture while an older one is still queued.
TEST(DisplayQueue, ALentImageTakesThePicturesStraightWhenItCan) {
    constexpr int kWidth = 8, kHeight = 4, kPitch = 40;  // the image's rows are padded
    std::vector<std::uint8_t> image(kPitch * kHeight, 0);
    auto lend = [&](HWND hwnd, bool whole) {
        return std::unordered_map<HWND, Target>{
            {hwnd, Target{image.data(), kPitch, kWidth, kHeight, whole, {}}}};
    };
    auto at = [&](int x, int y) { return image[static_cast<std::size_t>(y) * kPitch + x * 4]; };
    const HWND window = Handle(1);
    CDisplayQueue queue;
    queue.Created(window, At(0, 0));
    queue.TakeCommands();

    // A part over an image without a picture: queued.
    const auto first = Pixels(kWidth, kHeight, 36, 3);
    queue.Lend(lend(window, false));
    queue.PresentPart(window, first.data(), kWidth, kHeight, 36, RECT{1, 1, 3, 2});
    EXPECT_EQ(queue.Withdraw().at(window).dirty.right, 0);
    EXPECT_EQ(queue.Take().pictures.count(window), 1u);
    EXPECT_EQ(at(1, 1), 0);

    // A whole picture: into the image, the rows' padding untouched.
    const auto full = Pixels(kWidth, kHeight, 36, 5);
    queue.Lend(lend(window, false));
    queue.Present(window, full.data(), kWidth, kHeight, 36);
    Target back = queue.Withdraw().at(window);
    EXPECT_TRUE(back.whole);
    EXPECT_EQ(back.dirty.right, kWidth);
    EXPECT_EQ(back.dirty.bottom, kHeight);
    EXPECT_TRUE(queue.Take().pictures.empty());
    EXPECT_EQ(at(5, 2), 5);
    EXPECT_EQ(image[static_cast<std::size_t>(2) * kPitch + 5 * 4 + 1], 5) << "the pixel's own column";
    EXPECT_EQ(image[kWidth * 4], 0) << "padding";

    // Parts over a whole picture: in, and their places joined.
    const auto next = Pixels(kWidth, kHeight, 36, 6);
    queue.Lend(lend(window, true));
    queue.PresentPart(window, next.data(), kWidth, kHeight, 36, RECT{1, 1, 3, 2});
    queue.PresentPart(window, next.data(), kWidth, kHeight, 36, RECT{5, 2, 7, 4});
    back = queue.Withdraw().at(window);
    EXPECT_EQ(back.dirty.left, 1);
    EXPECT_EQ(back.dirty.top, 1);
    EXPECT_EQ(back.dirty.right, 7);
    EXPECT_EQ(back.dirty.bottom, 4);
    EXPECT_EQ(at(1, 1), 6);
    EXPECT_EQ(at(6, 3), 6);
    EXPECT_EQ(at(4, 1), 5);

    // For an image the display thread has yet to make: a picture of another size (the window was
    // resized), or any picture while a change of the window waits. A picture queued before the image was
    // lent is older: the next one joins it in the queue.
    const auto small = Pixels(6, 3, 24, 9);
    const std::function<void()> queuedFirst[] = {
        [] {},
        [&] { queue.Changed(window, At(5, 5)); },
        [&] { queue.Present(window, full.data(), kWidth, kHeight, 36); },
    };
    for (std::size_t i = 0; i < std::size(queuedFirst); ++i) {
        SCOPED_TRACE(i);
        queuedFirst[i]();
        queue.Lend(lend(window, true));
        if (i == 0)
            queue.Present(window, small.data(), 6, 3, 24);
        else
            queue.PresentPart(window, next.data(), kWidth, kHeight, 36, RECT{0, 0, 2, 2});
        EXPECT_EQ(queue.Withdraw().at(window).dirty.right, 0);
        EXPECT_EQ(at(0, 0), 5) << "from the whole picture before";
        EXPECT_EQ(queue.Take().pictures.count(window), 1u);
    }

    // A window that is gone (or was never made) lends nothing.
    queue.Lend(lend(window, true));
    queue.Destroyed(window);
    queue.Present(window, full.data(), kWidth, kHeight, 36);
    EXPECT_TRUE(queue.Withdraw().empty());
    queue.Lend(lend(Handle(2), true));
    EXPECT_TRUE(queue.Withdraw().empty());
    EXPECT_EQ(at(0, 0), 5);
}

// The display thread takes the commands, then shows the pictures: whatever comes in between, or comes
// while a refused picture waits for its window, wakes it again. (Work that found pictures still queued
// used to wake nobody: the display stood still with a box on the screen that was long gone.)
TEST(DisplayQueue, WorkQueuedWhileTheDisplayThreadIsAtItWakesItAgain) {
    const auto pixels = Pixels(4, 3, 16, 7);
    const auto accept = [](HWND, const Picture&) { return true; };
    struct Case {
        const char* what;
        std::function<bool(CDisplayQueue&)> queue;
    };
    const Case cases[] = {
        {"destroy", [](CDisplayQueue& q) { return q.Destroyed(Handle(2)); }},
        {"change", [](CDisplayQueue& q) { return q.Changed(Handle(2), At(5, 5)); }},
        {"create", [](CDisplayQueue& q) { return q.Created(Handle(3), At(0, 0)); }},
        {"picture", [&](CDisplayQueue& q) { return q.Present(Handle(2), pixels.data(), 4, 3, 16); }},
        {"cursor", [](CDisplayQueue& q) { return q.Cursor(32649); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDisplayQueue queue;
        EXPECT_TRUE(queue.Created(Handle(2), At(0, 0)));
        EXPECT_FALSE(queue.Present(Handle(2), pixels.data(), 4, 3, 16));
        queue.TakeCommands();  // the picture is still queued
        EXPECT_TRUE(c.queue(queue));
        EXPECT_FALSE(c.queue(queue));  // once per round
        queue.ShowPictures(accept);
        queue.TakeCommands();
        EXPECT_TRUE(c.queue(queue));
    }

    // A picture refused for a window whose Create came after the commands were taken: the Create woke
    // the display thread for the next round, which shows both.
    CDisplayQueue queue;
    EXPECT_TRUE(queue.Created(Handle(1), At(0, 0)));
    queue.TakeCommands();
    EXPECT_TRUE(queue.Created(Handle(4), At(0, 0)));
    EXPECT_FALSE(queue.Present(Handle(4), pixels.data(), 4, 3, 16));
    queue.ShowPictures([](HWND, const Picture&) { return false; });
    EXPECT_EQ(queue.TakeCommands().commands.size(), 1u);
    int shown = 0;
    queue.ShowPictures([&](HWND, const Picture&) { return ++shown > 0; });
    EXPECT_EQ(shown, 1);
}

TEST(DisplayQueue, RefusesPicturesThatDoNotDescribeTheirPixels) {
    CDisplayQueue queue;
    auto px = Pixels(4, 4, 16, 1);
    EXPECT_FALSE(queue.Present(Handle(1), nullptr, 4, 4, 16));
    EXPECT_FALSE(queue.Present(Handle(1), px.data(), 0, 4, 16));
    EXPECT_FALSE(queue.Present(Handle(1), px.data(), 4, -1, 16));
    EXPECT_FALSE(queue.Present(Handle(1), px.data(), 4, 4, 12));  // stride shorter than a row
    EXPECT_TRUE(queue.Take().pictures.empty());
}

TEST(DisplayQueue, WindowCommandsKeepTheirOrderAndChangesMerge) {
    CDisplayQueue queue;
    EXPECT_TRUE(queue.Created(Handle(1), At(0, 0)));
    EXPECT_FALSE(queue.Changed(Handle(1), At(5, 5)));  // merges into the pending create
    queue.Created(Handle(2), At(1, 1));
    queue.Changed(Handle(1), At(6, 6));  // the last command of window 1 is still its create
    DisplayBatch batch = queue.Take();
    ASSERT_EQ(batch.commands.size(), 2u);
    EXPECT_EQ(batch.commands[0].kind, WindowCommand::Create);
    EXPECT_EQ(batch.commands[0].hwnd, Handle(1));
    EXPECT_EQ(batch.commands[0].state.rect.left, 6);
    EXPECT_EQ(batch.commands[1].hwnd, Handle(2));

    queue.Changed(Handle(1), At(7, 7));
    queue.Changed(Handle(1), At(8, 8));
    batch = queue.Take();
    ASSERT_EQ(batch.commands.size(), 1u);
    EXPECT_EQ(batch.commands[0].kind, WindowCommand::Change);
    EXPECT_EQ(batch.commands[0].state.rect.left, 8);
}

TEST(DisplayQueue, DestroyDropsTheWindowsPendingWorkButNotAHandleReusedAfterIt) {
    CDisplayQueue queue;
    auto px = Pixels(1, 1, 4, 9);
    queue.Created(Handle(1), At(0, 0));
    queue.Take();
    queue.Changed(Handle(1), At(3, 3));
    queue.Present(Handle(1), px.data(), 1, 1, 4);
    queue.Present(Handle(2), px.data(), 1, 1, 4);
    EXPECT_TRUE(queue.Knows(Handle(1)));
    queue.Destroyed(Handle(1));
    EXPECT_FALSE(queue.Knows(Handle(1)));
    DisplayBatch batch = queue.Take();
    ASSERT_EQ(batch.commands.size(), 1u);
    EXPECT_EQ(batch.commands[0].kind, WindowCommand::Destroy);
    EXPECT_FALSE(batch.pictures.contains(Handle(1)));
    EXPECT_TRUE(batch.pictures.contains(Handle(2)));

    // The same handle made again after its destroy is a new window: a change does not merge into the
    // destroy.
    queue.Destroyed(Handle(3));
    queue.Changed(Handle(3), At(1, 1));
    batch = queue.Take();
    ASSERT_EQ(batch.commands.size(), 2u);
    EXPECT_EQ(batch.commands[0].kind, WindowCommand::Destroy);
    EXPECT_EQ(batch.commands[1].kind, WindowCommand::Change);
}

}  // namespace
}  // namespace display
