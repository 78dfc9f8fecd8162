#include "testbed/LivePad.h"

#include <utility>

namespace testbed {

LivePad::LivePad(ControlNode& node, std::string videoBase, PadSimulatorOptions options, int streamType)
    : node_(node), videoBase_(std::move(videoBase)), options_(std::move(options)), streamType_(streamType) {}

LivePad::~LivePad() {
    Stop();
}

void LivePad::Attach() {
    node_.SetFrameObserver([this](const NodeFrame& frame) { OnFrame(frame); });
}

void LivePad::Stop() {
    node_.SetFrameObserver(nullptr);
    std::unique_ptr<PadSimulator> pad;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pad = std::move(pad_);
        url_.clear();
    }
    if (pad)
        pad->Stop();
}

std::string LivePad::StreamUrl(const std::string& session, const std::string& padCode) const {
    return videoBase_ + "/" + padCode + session + "-" + padCode + "-" + std::to_string(streamType_);
}

void LivePad::OnFrame(const NodeFrame& frame) {
    if (frame.type == kNodePointerDown || frame.type == kNodePointerMove || frame.type == kNodePointerUp) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pad_)
            pad_->SetPointerMarker(frame.First(), frame.Second());
        return;
    }
    if (frame.type == kNodeSetQuality) {
        // Wire values 1-4 are the levels 0-3. The link asks before its pad selection (the saved level,
        // which the stream starts at) and again for every change (the encoder restarts at it).
        const int level = frame.First() - 1;
        if (level < 0 || level > 3)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        options_.quality = level;
        if (pad_)
            pad_->SetQuality(level);
        return;
    }
    if (frame.type != kNodeSelectPad)
        return;
    std::string session;
    for (const NodeLogin& login : node_.Logins()) {
        if (login.connection == frame.connection)
            session = login.Session();
    }
    const std::string url = StreamUrl(session, frame.Text());
    std::lock_guard<std::mutex> lock(mutex_);
    // A selection again (a video restart) keeps the stream that already runs.
    if (pad_ && url == url_ && !pad_->Finished())
        return;
    if (pad_)
        pad_->Stop();
    // Started here, on the node's thread, before the node's answer announces the video: the stream
    // is on the server when the client asks for it.
    PadSimulatorOptions options = options_;
    options.publishUrl = url;
    pad_ = std::make_unique<PadSimulator>(options);
    url_ = url;
    if (!pad_->Start()) {
        pad_.reset();
        url_.clear();
    }
}

int LivePad::FramesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pad_ ? pad_->FramesSent() : 0;
}

bool LivePad::Publishing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pad_ != nullptr && !pad_->Finished();
}

void LivePad::WithSimulator(const std::function<void(const PadSimulator&)>& look) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pad_)
        look(*pad_);
}

std::string LivePad::PublishedUrl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
}

}  // namespace testbed
