#pragma once
// The chat kit's read manager: which voice message is playing (one at a
// time, across screens) with the "played" mark of voice messages, and the
// image browser of the chat (the app's photo browser). Main thread only.

#include <functional>
#include <memory>
#include <vector>

class QuilMessageModel;
namespace ui {
class Image;
class ViewController;
}  // namespace ui

class QuilMessageReadManager {
 public:
  static QuilMessageReadManager& defaultManager();

  using Update = std::function<void(const std::shared_ptr<QuilMessageModel>& previous,
                                    const std::shared_ptr<QuilMessageModel>& current)>;
  // A voice model tapped. The playing one is stopped (false). Another one
  // becomes the playing model, the previous one stops showing as playing, a
  // first play marks the message's ext "isPlayed" and stores the message
  // (true); `update` then hears the previous and new playing models.
  bool prepareMessageAudioModel(const std::shared_ptr<QuilMessageModel>& model,
                                const Update& update);
  // Stops showing the playing model; returns it (null when none).
  std::shared_ptr<QuilMessageModel> stopMessageAudioModel();
  std::shared_ptr<QuilMessageModel> playingModel() const { return playing_; }

  // Presents the photo browser over `from` with the images, at `index`.
  void showBrowserWithImages(ui::ViewController& from,
                             const std::vector<std::shared_ptr<ui::Image>>& images,
                             size_t index);

  void resetForTesting() { playing_.reset(); }

 private:
  std::shared_ptr<QuilMessageModel> playing_;
};
