// The home page: a greeting, the tabs, and the board of who is live, what is new and where
// to go next.
import { ArrowLeft } from "lucide-react";
import { useEffect, useRef } from "react";
import { DailyBonusCard, YearReviewCard } from "@economy/cards";
import { MarketPage } from "@economy/MarketPage";
import { useHomeTabStore, type HomeTab } from "../navigation/layoutStores";
import { useMobileLayout } from "../platform/platform";
import { useAuthStore } from "../session/session";
import { greetingForHour } from "./homeLogic";
import { HomeHelpTab, HomeNewsTab } from "./tabs";
import {
  HomeEvents,
  HomeFriendsActivity,
  HomeLiveNow,
  HomeMarketTeaser,
  HomeMentions,
  HomeNews,
  HomeQuickActions,
  HomeRecommended,
} from "./widgets";

const TABS: { id: HomeTab; label: string }[] = [
  { id: "board", label: "Обзор" },
  { id: "market", label: "Маркет" },
  { id: "news", label: "Что нового" },
  { id: "help", label: "Помощь" },
];

const BACK_LABEL: Record<HomeTab, string> = {
  board: "",
  market: "Маркет",
  news: "Что нового",
  help: "Помощь",
};

function Board({ narrow }: { narrow: boolean }) {
  if (narrow) {
    return (
      <div className="tv-home-stack">
        <DailyBonusCard />
        <YearReviewCard />
        <HomeLiveNow />
        <HomeMentions />
        <HomeFriendsActivity />
        <HomeEvents />
        <HomeQuickActions />
      </div>
    );
  }
  return (
    <div className="tv-home-board">
      <div className="tv-home-stack">
        <DailyBonusCard />
        <HomeLiveNow />
        <HomeNews />
        <HomeRecommended />
        <HomeEvents />
      </div>
      <div className="tv-home-stack tv-home-side">
        <YearReviewCard />
        <HomeMentions />
        <HomeMarketTeaser />
        <HomeFriendsActivity />
        <HomeQuickActions />
      </div>
    </div>
  );
}

export function HomeView() {
  const tab = useHomeTabStore((s) => s.tab);
  const setTab = useHomeTabStore((s) => s.setHomeTab);
  const narrow = useMobileLayout((s) => s.mobile);
  const name = useAuthStore((s) => s.user?.display_name || s.user?.username || s.username || "");
  const top = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const up = () => top.current?.scrollIntoView?.({ behavior: "smooth", block: "start" });
    window.addEventListener("tv-home-scroll-top", up);
    return () => window.removeEventListener("tv-home-scroll-top", up);
  }, []);

  return (
    <div className="tv-home" ref={top} data-testid="home-view">
      <header className="tv-home-top">
        <p className="tv-category">Главная</p>
        <h2 data-testid="home-greeting">
          <span>{greetingForHour()}</span>
          {name && `, ${name}`} 👋
        </h2>
        {!narrow && (
          <>
            <p className="tv-muted">
              Кто в эфире, что нового и куда заглянуть — всё на одной странице.
            </p>
            <div className="tv-tabs" role="tablist">
              {TABS.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  role="tab"
                  aria-selected={tab === t.id}
                  className={`tv-tab${tab === t.id ? " tv-tab-on" : ""}`}
                  onClick={() => setTab(t.id)}
                >
                  {t.label}
                </button>
              ))}
            </div>
          </>
        )}
        {narrow && tab !== "board" && (
          <button type="button" className="tv-link-btn" onClick={() => setTab("board")}>
            <ArrowLeft size={14} aria-hidden="true" />
            <span>{BACK_LABEL[tab]}</span>
            <span> · на главную</span>
          </button>
        )}
      </header>
      {tab === "board" && <Board narrow={narrow} />}
      {tab === "market" && <MarketPage />}
      {tab === "news" && <HomeNewsTab />}
      {tab === "help" && <HomeHelpTab />}
    </div>
  );
}
