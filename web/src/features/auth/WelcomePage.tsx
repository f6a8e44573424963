import { useState } from "react";
import { ArrowLeft, MessageCircle, Plane, Repeat, type LucideIcon } from "lucide-react";
import { useApp } from "../../store";
import { Button } from "../../ui";
import { AuthLayout } from "./AuthLayout";

export interface IntroSlide {
  title: string;
  body: string;
  /** Shown above the title; the first slide shows the mark instead. */
  icon: LucideIcon | null;
}

export const introSlides: readonly IntroSlide[] = [
  {
    title: "Welcome to Tolvar",
    body: "Your companion for tasks, deep focus, and a little daily momentum.",
    icon: null,
  },
  {
    title: "Tasks that repeat with you",
    body: "Daily routines, weekly habits, and one-off work live in one calendar.",
    icon: Repeat,
  },
  {
    title: "Focus flights",
    body: "Pick a destination. The longer you stay with the work, the farther you fly.",
    icon: Plane,
  },
  {
    title: "Talk it through",
    body: "Ask Tolvar to plan, rewrite, or sort the day — by typing or by voice.",
    icon: MessageCircle,
  },
];

/** The intro carousel, shown until it is finished or skipped on this device. */
export function WelcomePage() {
  const { completeOnboarding } = useApp();
  const [index, setIndex] = useState(0);
  const slide = introSlides[index];
  const last = index === introSlides.length - 1;
  const Icon = slide.icon;

  return (
    <AuthLayout
      title={slide.title}
      lede={slide.body}
      icon={
        Icon ? (
          <div className="onboard-icon">
            <Icon size={30} aria-hidden="true" />
          </div>
        ) : undefined
      }
    >
      <div className="steps" role="img" aria-label={`Step ${index + 1} of ${introSlides.length}`}>
        {introSlides.map((item, i) => (
          <span key={item.title} className={i <= index ? "step on" : "step"} />
        ))}
      </div>
      <div className="row">
        {index > 0 ? (
          <Button variant="secondary" size="lg" icon={ArrowLeft} aria-label="Back" onClick={() => setIndex(index - 1)} />
        ) : null}
        <Button
          variant="primary"
          size="lg"
          className="grow"
          onClick={() => (last ? completeOnboarding() : setIndex(index + 1))}
        >
          {last ? "Get started" : "Continue"}
        </Button>
      </div>
      {!last ? (
        <Button variant="ghost" onClick={() => completeOnboarding()}>
          Skip intro
        </Button>
      ) : null}
    </AuthLayout>
  );
}
