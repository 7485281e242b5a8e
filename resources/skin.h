#pragma once
// The skin's pictures.
