import { Component, type ErrorInfo, type ReactNode } from "react";
import { RotateCcw, TriangleAlert } from "lucide-react";
import { Button, Card, EmptyState } from "../ui";
import { forgetFailedScreens } from "./lazyScreen";
import { newerBuildWaiting } from "./newerBuild";

interface ScreenBoundaryProps {
  children?: ReactNode;
  /** A new value (such as the path) clears a failure, so another screen gets its chance. */
  resetKey?: unknown;
}

interface ScreenBoundaryState {
  failed: boolean;
}

/**
 * Keeps a screen that throws while rendering from taking the whole window
 * down with it: in its place a short notice with "Try again", which renders
 * the screen afresh. Everything outside the boundary (the frame, its
 * navigation) stays.
 */
export class ScreenBoundary extends Component<ScreenBoundaryProps, ScreenBoundaryState> {
  state: ScreenBoundaryState = { failed: false };

  static getDerivedStateFromError(): ScreenBoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("A screen failed to render:", error, info.componentStack);
  }

  componentDidUpdate(previous: ScreenBoundaryProps): void {
    if (this.state.failed && !Object.is(previous.resetKey, this.props.resetKey)) this.reset();
  }

  // A screen whose file failed to arrive fetches it again.
  private reset() {
    forgetFailedScreens();
    this.setState({ failed: false });
  }

  /** How "Try again" finds out about a newer release (tests give their own). */
  static newerBuild: () => Promise<boolean> = () => newerBuildWaiting();

  // A screen whose file is gone because a newer release replaced the build
  // comes with that release: the page loads it. Otherwise (offline, a screen
  // that threw) the screen is drawn afresh.
  private retry = () => {
    void ScreenBoundary.newerBuild().then((newer) => {
      if (newer) window.location.reload();
      else this.reset();
    });
  };

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="screen-error" role="alert">
        <Card>
          <EmptyState
            icon={TriangleAlert}
            title="This screen couldn’t be shown"
            text="Something in what Tolvar sent could not be displayed."
            action={
              <Button variant="primary" icon={RotateCcw} onClick={this.retry}>
                Try again
              </Button>
            }
          />
        </Card>
      </div>
    );
  }
}
