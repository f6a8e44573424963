// Switches screens through the sidebar inside the signed-in page and times
// each switch from the click until the new screen is shown (its document
// title is set and its content is in place) and the frame that shows it has
// been drawn. Shared by scripts/measure-interaction.py (the program, through
// WebDriver) and web/scripts/measure-switch.ts (Chromium), so both time the
// same thing. Called as switchScreens(count, first): `count` switches,
// starting at route number `first` of the cycle; resolves to the times in ms.
async function switchScreens(count, first) {
  const cycle = [
    ["/tasks", "Tasks"],
    ["/notes", "Brain Dump"],
    ["/journal", "Journal"],
    ["/entities", "Entities"],
    ["/focus", "Focus"],
    ["/friends", "Friends"],
    ["/chat", "Tolvar"],
    ["/", "Home"],
  ];
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const shown = (path, title) => {
    if (document.title !== `${title} · Tolvar AI` || location.pathname !== path) return false;
    const content = document.getElementById("content");
    return !!content && content.childElementCount > 0;
  };
  const times = [];
  for (let i = 0; i < count; i += 1) {
    const [path, title] = cycle[(first + i) % cycle.length];
    const link = document.querySelector(`.sidebar a.nav-link[href="${path}"]`);
    if (!link) throw new Error(`no sidebar link to ${path}`);
    const started = performance.now();
    link.click();
    for (let waited = 0; !shown(path, title); waited += 1) {
      if (waited > 2000) throw new Error(`${path} did not show`);
      await frame();
    }
    await frame();
    times.push(performance.now() - started);
    // A user does not click on the very next frame.
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return times;
}
