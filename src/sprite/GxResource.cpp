// The resource base: only the destructor has a body; the kind queries and
// cache hooks answer their defaults inline.
#include "sprite/GxResource.h"

GxResource::~GxResource() = default;
