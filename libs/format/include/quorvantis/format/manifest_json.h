#pragma once
// The reading rule of the manifest records: they are read and written by the
// record kit (base/json.h) from their field lists, in two contexts
// (base/json_fwd.h): Direct for values of the parsed tree, Buffered for what
// a layer content record holds, which is read after its "kind" tag. Inside a
// manifest record a null found where a value was expected is named by the
// context of the innermost manifest record: "null" when direct, "unit value"
// in buffered content, whichever reader of a nested model value found it.

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"

namespace quorvantis::format::manifest {

template <class T>
  requires(base::Record<T> || base::DataEnum<T>)
constexpr base::json::ReadRules read_rules(base::Tag<T>) {
  return {base::json::NullWord::ByForm};
}

}  // namespace quorvantis::format::manifest

// Every manifest record. Their readers and writers are compiled once
// (manifest_text.cpp), not in every file that reads or writes one.
#define QV_MANIFEST_RECORDS(X)                                                                      \
  X(TileRef) X(SurfaceM) X(MaskM) X(EffectsM) X(FillCacheM) X(VideoDataM) X(SmartSourceM) X(ContentM) \
  X(LayerM) X(CompAppearanceM) X(CompStateM) X(LayerCompM) X(ChannelM) X(PatternM) X(NamedPathM)      \
  X(PsdResourceM) X(PsdGlobalBlockM) X(MetadataM) X(DocM) X(Manifest)
#define QV_MANIFEST_JSON_EXTERN(T) QV_JSON_EXTERN(quorvantis::format::manifest::T)
#define QV_MANIFEST_JSON_INSTANCE(T) QV_JSON_INSTANCE(quorvantis::format::manifest::T)
