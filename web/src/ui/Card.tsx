import type { HTMLAttributes, ReactNode } from "react";

export interface CardProps extends HTMLAttributes<HTMLElement> {
  flush?: boolean;
}

export function Card({ flush = false, className, children, ...rest }: CardProps) {
  const classes = ["card"];
  if (flush) classes.push("card-flush");
  if (className) classes.push(className);
  return (
    <section {...rest} className={classes.join(" ")}>
      {children}
    </section>
  );
}

export interface CardHeadProps {
  title: ReactNode;
  sub?: ReactNode;
  action?: ReactNode;
}

export function CardHead({ title, sub, action }: CardHeadProps) {
  return (
    <div className="card-head">
      <div className="grow min-w-0">
        <h2 className="card-title">{title}</h2>
        {sub ? <p className="card-sub">{sub}</p> : null}
      </div>
      {action}
    </div>
  );
}
