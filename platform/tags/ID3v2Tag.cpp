/*
 * Rewrites the ID3v2 tag of an MPEG file through TagLib, either replacing the whole set of frames
 * or setting one private frame. Both ways open the file, get its tag (made when there is none),
 * change the frames in memory and write them with the same save step. Nothing reaches the file
 * before that step, and an exception on the way is returned as false.
 */
#include "tags/ID3v2Tag.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>

#include "win/Paths.h"

namespace {

TagLib::String Utf8(const std::string& Text) { return TagLib::String(Text, TagLib::String::UTF8); }

TagLib::ByteVector Bytes(const std::string& Data) {
  return TagLib::ByteVector(Data.data(), static_cast<unsigned>(Data.size()));
}

// The new frame belongs to the tag once addFrame takes it. Ids other than PRIV and COMM become
// text frames under that id.
TagLib::ID3v2::Frame* MakeFrame(const TID3v2NewFrame& New) {
  if (New.Id == "PRIV") {
    auto* frame = new TagLib::ID3v2::PrivateFrame();
    frame->setOwner(Utf8(New.Owner));
    frame->setData(Bytes(New.Data));
    return frame;
  }
  if (New.Id == "COMM") {
    auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    frame->setLanguage("eng");
    frame->setText(Utf8(New.Text));
    return frame;
  }
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(New.Id.c_str()), TagLib::String::UTF8);
  frame->setText(Utf8(New.Text));
  return frame;
}

// Writes the ID3v2 tag alone. Other tags in the file are neither stripped nor filled from this
// one.
bool Save(TagLib::MPEG::File& File) {
  return File.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
}

}  // namespace

bool ReplaceID3v2Frames(const std::string& Path, const std::vector<TID3v2NewFrame>& Frames) {
  try {
    TagLib::MPEG::File file(Path.c_str(), false);
    if (!file.isValid()) return false;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    while (!tag->frameList().isEmpty()) tag->removeFrame(tag->frameList().front());
    for (const TID3v2NewFrame& frame : Frames) tag->addFrame(MakeFrame(frame));
    return Save(file);
  } catch (...) {
    return false;
  }
}

bool SetID3v2PrivateFrame(const std::string& Path, const std::string& Owner, const std::string& Data) {
  try {
    TagLib::MPEG::File file(Path.c_str(), false);
    if (!file.isValid()) return false;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    for (TagLib::ID3v2::Frame* frame : tag->frameList("PRIV")) {
      // The cast gives null for a PRIV frame the library holds as another class, and such a frame
      // is passed over.
      auto* priv = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(frame);
      if (priv && FoldNameCase(priv->owner().to8Bit(true)) == FoldNameCase(Owner)) {
        priv->setData(Bytes(Data));
        return Save(file);
      }
    }
    tag->addFrame(MakeFrame(TID3v2NewFrame{"PRIV", "", Owner, Data}));
    return Save(file);
  } catch (...) {
    return false;
  }
}
