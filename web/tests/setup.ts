import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// findBy… and waitFor wait for what the user would see; on a small or busy
// machine a reply can take longer than the library's one second.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  // Tests in Node's own environment (the test service's) have no page storage.
  globalThis.localStorage?.clear();
  globalThis.sessionStorage?.clear();
});
