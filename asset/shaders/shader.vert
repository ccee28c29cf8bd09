#version 450

// One triangle made from the vertex index alone: no vertex buffers, no descriptors.
// Listed clockwise in framebuffer coordinates (y grows downwards), the pipeline's front face;
// large enough to cover the centre of the window.
const vec2 positions[3] = vec2[](vec2(0.0, -0.75), vec2(0.75, 0.75), vec2(-0.75, 0.75));

// Pure primaries: 1.0 and 0.0 survive the sRGB swapchain unchanged, so a read-back of a
// corner is exact.
const vec3 colors[3] = vec3[](vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0));

layout(location = 0) out vec3 fragColor;

void main() {
  gl_Position = vec4(positions[gl_VertexIndex], 0.0, 1.0);
  fragColor = colors[gl_VertexIndex];
}
