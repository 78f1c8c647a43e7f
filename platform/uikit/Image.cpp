#include "platform/uikit/Image.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO_WARNINGS
#include <stb/stb_image.h>

#include "platform/uikit/TextMeasurer.h"

namespace ui {

namespace {
std::mutex gNamedMutex;
std::map<std::string, Size> gNamedSizes;
std::string gResourceDir;

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}
}  // namespace

void Image::registerNamed(const std::string& name, Size size) {
  std::lock_guard<std::mutex> l(gNamedMutex);
  gNamedSizes[name] = size;
}

int Image::loadManifest(const std::string& path) {
  std::ifstream in(path);
  if (!in)
    return -1;
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream ls(line);
    std::string name;
    double w = 0, h = 0;
    if (ls >> name >> w >> h) {
      registerNamed(name, {w, h});
      ++count;
    }
  }
  return count;
}

void Image::setResourceDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> l(gNamedMutex);
  gResourceDir = dir;
}

void Image::resetNamed() {
  std::lock_guard<std::mutex> l(gNamedMutex);
  gNamedSizes.clear();
  gResourceDir.clear();
}

std::shared_ptr<Image> Image::named(const std::string& name) {
  if (name.empty())
    return nullptr;
  std::optional<Size> size;
  std::string dir;
  {
    std::lock_guard<std::mutex> l(gNamedMutex);
    auto it = gNamedSizes.find(name);
    if (it != gNamedSizes.end())
      size = it->second;
    dir = gResourceDir;
  }
  std::shared_ptr<Image> img;
  // Names are looked up inside the resource folder only.
  if (!size && !dir.empty() && name.find("..") == std::string::npos) {
    for (const std::string& candidate : {dir + "/" + name, dir + "/" + name + ".png"}) {
      if ((img = withContentsOfFile(candidate)))
        break;
    }
  }
  if (!img) {
    img = std::make_shared<Image>();
    img->size_ = size.value_or(Size{kDefaultNamedSide, kDefaultNamedSide});
    img->scale_ = 1;
  }
  img->name_ = name;
  return img;
}

std::shared_ptr<Image> Image::withContentsOfFile(const std::string& path) {
  std::string bytes;
  if (!readFile(path, bytes))
    return nullptr;
  return withData(bytes);
}

std::shared_ptr<Image> Image::withData(const std::vector<uint8_t>& bytes, double scale) {
  return withData(std::string(bytes.begin(), bytes.end()), scale);
}

std::shared_ptr<Image> Image::withData(const std::string& bytes, double scale) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX))
    return nullptr;
  int w = 0, h = 0, comp = 0;
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &w, &h, &comp, 4);
  if (!data)
    return nullptr;
  std::vector<uint8_t> px(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return withPixels(w, h, std::move(px), scale);
}

std::shared_ptr<Image> Image::withPixels(int width,
                                         int height,
                                         std::vector<uint8_t> rgba,
                                         double scale) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
    return nullptr;
  if (scale <= 0)
    scale = 1;
  auto img = std::make_shared<Image>();
  img->pixelWidth_ = width;
  img->pixelHeight_ = height;
  img->pixels_ = std::move(rgba);
  img->scale_ = scale;
  img->size_ = {width / scale, height / scale};
  return img;
}

std::shared_ptr<Image> Image::withColor(const Color& c, Size size) {
  int w = std::max(1, static_cast<int>(size.width)), h = std::max(1, static_cast<int>(size.height));
  auto clamp = [](double v) {
    return static_cast<uint8_t>(std::min(1.0, std::max(0.0, v)) * 255 + 0.5);
  };
  std::vector<uint8_t> px;
  px.reserve(static_cast<size_t>(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    px.push_back(clamp(c.red()));
    px.push_back(clamp(c.green()));
    px.push_back(clamp(c.blue()));
    px.push_back(clamp(c.alpha()));
  }
  auto img = withPixels(w, h, std::move(px), 1);
  img->fill_ = c;
  return img;
}

std::shared_ptr<Image> Image::resizableImageWithCapInsets(const EdgeInsets& caps,
                                                          ResizingMode mode) const {
  auto img = std::make_shared<Image>(*this);
  img->capInsets_ = caps;
  img->resizingMode_ = mode;
  return img;
}

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidth(double left, double top) const {
  // The right/bottom caps are what is left after one stretchable point.
  EdgeInsets caps{top, left, top > 0 ? size_.height - top - 1 : 0,
                  left > 0 ? size_.width - left - 1 : 0};
  return resizableImageWithCapInsets(caps, ResizingMode::Stretch);
}

std::shared_ptr<Image> Image::imageWithRenderingMode(RenderingMode mode) const {
  auto img = std::make_shared<Image>(*this);
  img->renderingMode_ = mode;
  return img;
}

std::string Image::describe() const {
  if (!name_.empty())
    return name_;
  if (fill_)
    return "color(" + fill_->describe() + ")";
  return TextMeasurer::formatNumber(size_.width) + "x" + TextMeasurer::formatNumber(size_.height);
}

}  // namespace ui
