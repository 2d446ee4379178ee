// A host that keeps its GL context for the whole run and creates and destroys
// the module on it again and again, as the media centre does each time the
// visualisation is picked: every create builds one program of two shaders,
// and every destroy must delete them, or they pile up in the host's context.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "BridgeDouble.h"
#include "ModuleUnderTest.h"

namespace hardening {
namespace {

// GL names are small integers handed out from 1; 50 pairs that leaked would
// hold 150 of them.
constexpr GLuint kHighestName = 4096;
constexpr int kPairs = 50;

struct LiveObjects {
  int programs = 0;
  int shaders = 0;
};

LiveObjects CountLiveObjects() {
  LiveObjects live;
  for (GLuint name = 1; name <= kHighestName; ++name) {
    if (glIsProgram(name) == GL_TRUE) ++live.programs;
    if (glIsShader(name) == GL_TRUE) ++live.shaders;
  }
  return live;
}

class CreateDestroy : public ModuleUnderTest {};

TEST_F(CreateDestroy, FiftyPairsOnOneContextLeaveNoGlObject) {
  BridgeDouble bridge;
  ASSERT_TRUE(bridge.Listening());
  for (int pair = 0; pair < kPairs; ++pair) {
    CreateAndConfigure(bridge.Address());
    const LiveObjects created = CountLiveObjects();
    ASSERT_EQ(created.programs, 1) << "create " << pair;
    ASSERT_EQ(created.shaders, 2) << "create " << pair;
    // Drawn with, so that the program has been in use when it is deleted.
    module.vis.Render();
    glFinish();
    module.ADDON_Destroy();
    const LiveObjects destroyed = CountLiveObjects();
    EXPECT_EQ(destroyed.programs, 0) << "destroy " << pair;
    EXPECT_EQ(destroyed.shaders, 0) << "destroy " << pair;
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  const LiveObjects left = CountLiveObjects();
  EXPECT_EQ(left.programs, 0);
  EXPECT_EQ(left.shaders, 0);
}

}  // namespace
}  // namespace hardening
