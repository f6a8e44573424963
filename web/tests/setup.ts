import { afterEach } from "vitest";

// The page's clean-up, for tests that have a page; the service's tests run in
// Node's own environment and need not load the testing library for nothing.
if (typeof document !== "undefined") {
  const { cleanup, configure } = await import("@testing-library/react");
  // findBy… and waitFor wait for what the user would see; on a small or busy
  // machine a reply can take longer than the library's one second.
  configure({ asyncUtilTimeout: 5000 });
  afterEach(() => {
    cleanup();
    globalThis.localStorage.clear();
    globalThis.sessionStorage.clear();
  });
}
