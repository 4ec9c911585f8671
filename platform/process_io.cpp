// Placeholder translation unit; the platform stand-ins land beside it.
namespace platform {}
