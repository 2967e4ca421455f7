// The product's mark: a ring around a sound wave.
import { useId } from "react";

export function BrandLogo({ size = 32, className }: { size?: number; className?: string }) {
  // useId's text may hold characters that a url(#...) reference does not take.
  const id = `tv-logo${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const bg = `${id}-bg`;
  const ring = `${id}-ring`;
  return (
    <svg
      className={className}
      viewBox="0 0 64 64"
      width={size}
      height={size}
      role="img"
      aria-label="Tovrin Vyre"
    >
      <defs>
        <linearGradient id={bg} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#13203a" />
          <stop offset="1" stopColor="#0a1222" />
        </linearGradient>
        <linearGradient id={ring} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#22d3ee" />
          <stop offset="1" stopColor="#8b5cf6" />
        </linearGradient>
      </defs>
      <rect width="64" height="64" rx="14" fill={`url(#${bg})`} />
      <circle cx="32" cy="32" r="22" fill="none" stroke={`url(#${ring})`} strokeWidth="4" />
      <g fill="#ffffff">
        <rect x="20.5" y="27" width="3" height="10" rx="1.5" />
        <rect x="25.5" y="23" width="3" height="18" rx="1.5" />
        <rect x="30.5" y="19" width="3" height="26" rx="1.5" />
        <rect x="35.5" y="24" width="3" height="16" rx="1.5" />
        <rect x="40.5" y="28" width="3" height="8" rx="1.5" />
      </g>
    </svg>
  );
}
