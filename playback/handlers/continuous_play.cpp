#include "continuous_play.h"

#include "movie_player.h"

namespace tolvin {

void setContinuousPlay(MainContext& ctx, bool on)
{
    ctx.continuousPlay = on;
    queueNextClip(ctx);
}

void queueNextClip(MainContext& ctx)
{
    ctx.view.MoviePlayer1->setNextFileName(QString());
}

void MoviePlayer1ClipAdvanced(MainContext& ctx) { queueNextClip(ctx); }

}  // namespace tolvin
