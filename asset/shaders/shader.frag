#version 450

layout(location = 0) in vec3 fragColor;

// The single colour attachment, written without blending.
layout(location = 0) out vec4 outColor;

void main() { outColor = vec4(fragColor, 1.0); }
